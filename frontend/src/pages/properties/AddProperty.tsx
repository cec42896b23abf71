import { useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router-dom';
import { CreateProperty } from '../../bridge/api';
import { ErrorText } from '../../components/ErrorText';
import { errorMessage } from '../../components/errors';
import { ThemeToggle } from '../../layout/theme';

// What is wrong with a typed start address, before the back end parses it:
// an address without its scheme ("127.0.0.1:18083", "example.com") gets a
// message saying what to type rather than the parser's own words.
export function addressProblem(u: string): string | undefined {
  if (!u) return 'URL is required';
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(u)) return `Start the address with http:// or https://, for example https://${u.replace(/^\/+/, '')}`;
  return undefined;
}

export function AddProperty() {
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [url, setURL] = useState('');
  const [fieldErrors, setFieldErrors] = useState<{ name?: string; url?: string }>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const n = name.trim();
    const u = url.trim();
    const errors = { name: n ? undefined : 'Name is required', url: addressProblem(u) };
    setFieldErrors(errors);
    setFailure(null);
    if (errors.name || errors.url) return;
    setSaving(true);
    try {
      const p = await CreateProperty(n, u);
      navigate(`/property/${p.id}`);
    } catch (err) {
      console.error('create property:', err);
      setFailure(errorMessage(err, 'Failed to save property'));
      setSaving(false);
    }
  };

  return (
    <div className="standalone-page">
      <div className="standalone-top">
        <ThemeToggle />
      </div>
      <div className="standalone-body narrow">
        <h1 className="page-title">Add property</h1>
        <p className="page-description">Add a new site to crawl and analyze.</p>
        <form className="card form-card" onSubmit={submit} noValidate aria-label="Site details">
          <div className="card-header">
            <h2 className="card-title">Site details</h2>
          </div>
          <div className="card-body stack">
            <p className="muted">Enter a name and URL for your property.</p>
            <label className="field">
              <span className="field-label">Name</span>
              <input
                name="name"
                value={name}
                onChange={(e) => {
                  setName(e.target.value);
                  setFieldErrors((f) => ({ ...f, name: undefined }));
                }}
                placeholder="e.g. My Blog"
                aria-invalid={!!fieldErrors.name}
                autoFocus
              />
              {fieldErrors.name && <span className="field-error">{fieldErrors.name}</span>}
            </label>
            <label className="field">
              <span className="field-label">URL</span>
              <input
                name="url"
                type="url"
                value={url}
                onChange={(e) => {
                  setURL(e.target.value);
                  setFieldErrors((f) => ({ ...f, url: undefined }));
                }}
                placeholder="https://www.example.com"
                aria-invalid={!!fieldErrors.url}
              />
              {fieldErrors.url && <span className="field-error">{fieldErrors.url}</span>}
            </label>
            {failure && <ErrorText>{failure}</ErrorText>}
            <div className="form-actions">
              <button type="button" className="btn" onClick={() => navigate('/')}>
                Cancel
              </button>
              <button type="submit" className="btn btn-primary" disabled={saving}>
                {saving ? 'Saving…' : 'Add property'}
              </button>
            </div>
          </div>
        </form>
      </div>
    </div>
  );
}
