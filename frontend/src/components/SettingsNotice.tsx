import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { Sparkles } from 'lucide-react';
import { EmptyState } from './EmptyState';

// What a feature lacks that the application settings provide (an account,
// a setting), with the way there.
export function SettingsNotice({ title, children }: { title: string; children: ReactNode }) {
  const navigate = useNavigate();
  return (
    <EmptyState
      icon={Sparkles}
      title={title}
      action={
        <button type="button" className="btn btn-primary" onClick={() => navigate('/settings')}>
          Open settings
        </button>
      }
      dashed
    >
      {children}
    </EmptyState>
  );
}

// The failure text of an AI call made without the vendor account.
export const noAccountError = 'Gemini API key required';
