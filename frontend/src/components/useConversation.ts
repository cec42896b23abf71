// A chat's conversation as a page keeps it: the turns so far, the draft, the
// question on its way and the last error. Each question goes out with the
// turns before it; a failed one comes back into the draft, so nothing typed
// is lost.
import { useState } from 'react';
import type { ChatMessage } from '../bridge/assistant';
import { errorMessage } from './errors';

export function useConversation(send: (question: string, history: ChatMessage[]) => Promise<string>) {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [draft, setDraft] = useState('');
  const [pending, setPending] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const ask = async (text: string) => {
    const question = text.trim();
    if (question === '' || pending !== null) return;
    const history = messages;
    setPending(question);
    setDraft('');
    setError(null);
    try {
      const answer = await send(question, history);
      setMessages([...history, { role: 'user', content: question }, { role: 'assistant', content: answer }]);
    } catch (e) {
      console.error('chat', e);
      setError(errorMessage(e, 'Could not get an answer'));
      setDraft(question);
    } finally {
      setPending(null);
    }
  };
  const clear = () => {
    setMessages([]);
    setError(null);
  };
  return { messages, draft, setDraft, pending, error, ask, clear };
}
