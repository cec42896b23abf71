// Chat over the crawled pages: the user asks, the AI assistant answers from
// the pages most similar to the question. The conversation lives on this
// page only and goes to the back end with every question; answers are
// Markdown, and the site's pages they cite open in the page viewer.
import { useEffect, useRef, type AnchorHTMLAttributes, type KeyboardEvent } from 'react';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { Eraser, MessageSquare, Send, Sparkles, User } from 'lucide-react';
import { openExternal } from '../../bridge';
import { ChatWithPages } from '../../bridge/assistant';
import type { Property } from '../../bridge/types';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { PageLink } from '../../components/PageLink';
import { SettingsNotice, noAccountError } from '../../components/SettingsNotice';
import { help } from '../../components/help';
import { useConversation } from '../../components/useConversation';
import { useProperty } from '../../layout/propertyContext';
import { citedPages, isNoEmbeddings, onSite } from './chat';
import './chat.css';

const suggestions = [
  'Which pages have the weakest titles and descriptions?',
  'What topics does this site cover, and which pages cover them best?',
  'Which pages should link to each other but do not?',
];

function Answer({ property, text }: { property: Property; text: string }) {
  const sources = citedPages(text, property.url);
  const link = ({ href, children }: AnchorHTMLAttributes<HTMLAnchorElement>) => {
    if (href && onSite(href, property.url)) return <PageLink propertyID={property.id} url={href} label={String(children ?? href)} />;
    return (
      <a
        href={href}
        onClick={(e) => {
          e.preventDefault();
          if (href) void openExternal(href);
        }}
      >
        {children}
      </a>
    );
  };
  return (
    <>
      <div className="chat-markdown">
        <Markdown remarkPlugins={[remarkGfm]} components={{ a: link }}>
          {text}
        </Markdown>
      </div>
      {sources.length > 0 && (
        <div className="chat-sources">
          <span className="chat-sources-label">Sources</span>
          <ul>
            {sources.map((u) => (
              <li key={u}>
                <PageLink propertyID={property.id} url={u} />
              </li>
            ))}
          </ul>
        </div>
      )}
    </>
  );
}

export function ChatView({ property }: { property: Property }) {
  const { messages, draft, setDraft, pending, error, ask, clear } = useConversation((question, history) =>
    ChatWithPages(property.id, question, history),
  );
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, pending, error]);

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void ask(draft);
    }
  };

  const noEmbeddings = error !== null && isNoEmbeddings(error);
  const empty = messages.length === 0 && pending === null;
  return (
    <div className="page chat-page">
      <PageHeader
        icon={MessageSquare}
        title="Chat"
        description="Ask questions about the crawled pages. Answers draw on the pages closest in meaning to your question."
        help={help.chat}
        actions={
          messages.length > 0 && (
            <button type="button" className="btn btn-small" onClick={clear} disabled={pending !== null}>
              <Eraser size={14} aria-hidden /> New chat
            </button>
          )
        }
      />
      <div className="chat-log" aria-live="polite">
        {empty && !noEmbeddings && (
          <EmptyState icon={Sparkles} title="Ask about this site" dashed>
            <div className="chat-suggestions">
              {suggestions.map((s) => (
                <button key={s} type="button" className="chat-suggestion" onClick={() => void ask(s)}>
                  {s}
                </button>
              ))}
            </div>
          </EmptyState>
        )}
        {messages.map((m, i) => (
          <div key={i} className={`chat-message chat-${m.role}`}>
            <span className="chat-avatar" aria-hidden>
              {m.role === 'user' ? <User size={14} /> : <Sparkles size={14} />}
            </span>
            <div className="chat-bubble">
              {m.role === 'assistant' ? <Answer property={property} text={m.content} /> : <p>{m.content}</p>}
            </div>
          </div>
        ))}
        {pending !== null && (
          <>
            <div className="chat-message chat-user">
              <span className="chat-avatar" aria-hidden><User size={14} /></span>
              <div className="chat-bubble"><p>{pending}</p></div>
            </div>
            <div className="chat-message chat-assistant" role="status">
              <span className="chat-avatar" aria-hidden><Sparkles size={14} className="pulse" /></span>
              <div className="chat-bubble chat-thinking">Reading the most relevant pages…</div>
            </div>
          </>
        )}
        {noEmbeddings ? (
          <SettingsNotice title="No page embeddings yet">{error}</SettingsNotice>
        ) : error === noAccountError ? (
          <SettingsNotice title="The AI assistant needs your vendor account">
            Add your account token in the application settings to chat about the pages.
          </SettingsNotice>
        ) : (
          error && <ErrorText lead="Could not get an answer: ">{error}</ErrorText>
        )}
        <div ref={endRef} />
      </div>
      <form
        className="chat-input"
        onSubmit={(e) => {
          e.preventDefault();
          void ask(draft);
        }}
      >
        <textarea
          aria-label="Your question"
          placeholder="Ask a question about the crawled pages (Enter to send, Shift+Enter for a new line)"
          rows={2}
          value={draft}
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="submit" className="btn btn-primary" disabled={pending !== null || draft.trim() === ''}>
          <Send size={14} aria-hidden /> Send
        </button>
      </form>
    </div>
  );
}

export default function Chat() {
  const property = useProperty();
  if (!property) return null;
  return <ChatView property={property} />;
}
