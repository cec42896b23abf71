import { useNavigate } from 'react-router-dom';
import { ArrowLeft, Settings } from 'lucide-react';
import { NotAvailable } from '../../components/NotAvailable';
import { ThemeToggle } from '../../layout/theme';

// Application settings; the settings themselves are not built yet.
export function AppSettings() {
  const navigate = useNavigate();
  return (
    <div className="standalone-page">
      <div className="standalone-top">
        <button type="button" className="btn" onClick={() => navigate('/')}>
          <ArrowLeft size={14} /> Properties
        </button>
        <ThemeToggle />
      </div>
      <div className="standalone-body">
        <NotAvailable icon={Settings} title="Settings" description="Application settings: crawling, proxies, integrations and updates." />
      </div>
    </div>
  );
}
