// The llms.txt viewer: the file found at the root of the property's domain,
// as Markdown or as plain text, with the Markdown documents it links to
// opened in place on a stack of their own.
import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { ArrowLeft, Copy, ExternalLink, RefreshCw, ScrollText } from 'lucide-react';
import { openExternal } from '../../bridge';
import { FetchRemoteText, GetPropertyLlmTxt } from '../../bridge/api';
import type { Property } from '../../bridge/types';
import { Card } from '../../components/Card';
import { EmptyState } from '../../components/EmptyState';
import { ErrorText } from '../../components/ErrorText';
import { PageHeader } from '../../components/PageHeader';
import { Skeleton } from '../../components/Skeleton';
import { errorMessage } from '../../components/errors';
import { help } from '../../components/help';
import { useProperty } from '../../layout/propertyContext';
import { fetchedDoc, isMarkdownAddress, llmsPaths, resolveLink, rootDoc, type Doc } from './doc';
import './llms.css';

const standardSite = 'https://llmstxt.org/';

export function LlmsTxtView({ property }: { property: Property }) {
  const [root, setRoot] = useState<Doc | null>(null);
  const [stack, setStack] = useState<Doc[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [mode, setMode] = useState<'preview' | 'raw'>('preview');
  const [opening, setOpening] = useState(false);
  const [openError, setOpenError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const load = useCallback(async () => {
    setLoading(true);
    setLoadError(null);
    setStack([]);
    setOpenError(null);
    try {
      setRoot(rootDoc(await GetPropertyLlmTxt(property.id), property.url));
    } catch (e) {
      setRoot(null);
      setLoadError(errorMessage(e));
    } finally {
      setLoading(false);
    }
  }, [property.id, property.url]);

  useEffect(() => {
    void load();
    return () => clearTimeout(copiedTimer.current);
  }, [load]);

  const current = stack.length ? stack[stack.length - 1] : root;

  const follow = async (href: string) => {
    const address = resolveLink(href, current?.address ?? '');
    if (!isMarkdownAddress(address)) {
      void openExternal(address);
      return;
    }
    setOpening(true);
    setOpenError(null);
    try {
      const doc = fetchedDoc(address, await FetchRemoteText(address));
      setStack((s) => [...s, doc]);
    } catch (e) {
      setOpenError(errorMessage(e));
    } finally {
      setOpening(false);
    }
  };

  const copy = async () => {
    if (!current) return;
    try {
      await navigator.clipboard.writeText(current.text);
      setCopied(true);
      clearTimeout(copiedTimer.current);
      copiedTimer.current = setTimeout(() => setCopied(false), 2000);
    } catch (e) {
      console.error('copy llms.txt', e);
    }
  };

  const refresh = (
    <button type="button" className="btn btn-small" onClick={() => void load()} disabled={loading}>
      <RefreshCw size={14} className={loading ? 'spin' : ''} aria-hidden /> Refresh
    </button>
  );

  if (loading && !root) return <Skeleton lines={8} />;

  let body: ReactNode;
  if (!current && loadError) {
    body = <div>{refresh}</div>;
  } else if (!current) {
    body = (
      <EmptyState icon={ScrollText} title="No llms.txt file was found for this domain." action={refresh} dashed>
        An llms.txt file is a Markdown guide to a site written for language models. We looked for{' '}
        {llmsPaths.map((p, i) => (
          <span key={p}>
            {i > 0 && (i === llmsPaths.length - 1 ? ' and ' : ', ')}
            <code>{p}</code>
          </span>
        ))}{' '}
        at the root of the domain.
      </EmptyState>
    );
  } else {
    const link = ({ href, children }: { href?: string; children?: ReactNode }) => (
      <a
        href={href}
        onClick={(e: MouseEvent) => {
          e.preventDefault();
          if (href) void follow(href);
        }}
      >
        {children}
      </a>
    );
    body = (
      <Card>
        <div className="llms-toolbar">
          <div className="llms-heading">
            {stack.length > 0 && (
              <button type="button" className="btn btn-small" onClick={() => setStack((s) => s.slice(0, -1))}>
                <ArrowLeft size={14} aria-hidden /> Back
              </button>
            )}
            <div>
              <h2 className="card-title">{current.title}</h2>
              <div className="muted small">{property.url}</div>
            </div>
          </div>
          <div className="llms-actions">
            <div className="llms-modes" role="group" aria-label="View">
              <button type="button" className={`btn btn-small ${mode === 'preview' ? 'btn-primary' : ''}`}
                aria-pressed={mode === 'preview'} onClick={() => setMode('preview')}>
                Preview
              </button>
              <button type="button" className={`btn btn-small ${mode === 'raw' ? 'btn-primary' : ''}`}
                aria-pressed={mode === 'raw'} onClick={() => setMode('raw')}>
                Raw
              </button>
            </div>
            <button type="button" className="btn btn-small" onClick={() => void copy()}>
              <Copy size={14} aria-hidden /> {copied ? 'Copied' : 'Copy'}
            </button>
            <button type="button" className="btn btn-small" onClick={() => void openExternal(current.address)}>
              <ExternalLink size={14} aria-hidden /> Open
            </button>
            {refresh}
          </div>
        </div>
        <p className="muted small llms-where">
          {stack.length === 0 ? (
            "The llms.txt file discovered at the root of this property's domain."
          ) : (
            <>
              Markdown linked from llms.txt. Follow .md links to browse related docs in-app.{' '}
              <span className="llms-address">{current.address}</span>
            </>
          )}
        </p>
        {opening && <p className="muted">Loading markdown…</p>}
        {openError && <ErrorText>{openError}</ErrorText>}
        {mode === 'preview' ? (
          <div className="llms-box llms-markdown" data-testid="llms-preview">
            <Markdown remarkPlugins={[remarkGfm]} components={{ a: link }}>
              {current.text}
            </Markdown>
          </div>
        ) : (
          <pre className="llms-box llms-raw" data-testid="llms-raw">{current.text}</pre>
        )}
      </Card>
    );
  }

  return (
    <div className="stack">
      {loadError && <ErrorText lead="Failed to load llms.txt: ">{loadError}</ErrorText>}
      {body}
      <p className="muted small">
        llms.txt is a proposed standard: a Markdown file at the root of a site that points language models to its
        most useful pages.{' '}
        <button type="button" className="link-button" onClick={() => void openExternal(standardSite)}>
          llmstxt.org
        </button>
        . Links ending in .md open here; other links open in your browser.
      </p>
    </div>
  );
}

export default function LlmsTxt() {
  const property = useProperty();
  return (
    <div className="page">
      <PageHeader
        icon={ScrollText}
        title="llms.txt"
        description="The site's llms.txt file, the Markdown guide for language models that the llms.txt standard proposes."
        help={help['llm-txt']}
      />
      {property && <LlmsTxtView property={property} />}
    </div>
  );
}
