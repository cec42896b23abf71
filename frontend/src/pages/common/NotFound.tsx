import { useLocation, useNavigate } from 'react-router-dom';

export function NotFound() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  return (
    <div className="standalone-page">
      <div className="standalone-body narrow stack">
        <h1 className="page-title">Page not found</h1>
        <p className="page-description">{'The page at ' + pathname + ' could not be found.'}</p>
        <div className="form-actions start">
          <button type="button" className="btn btn-primary" onClick={() => navigate('/')}>
            Home
          </button>
          <button type="button" className="btn" onClick={() => navigate('/add-property')}>
            Add property
          </button>
        </div>
      </div>
    </div>
  );
}
