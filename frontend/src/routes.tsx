import { useEffect } from 'react';
import { Route, Routes, useNavigate } from 'react-router-dom';
import { on } from './bridge';
import { PropertyLayout } from './layout/PropertyLayout';
import { NotFound } from './pages/common/NotFound';
import { AddProperty } from './pages/properties/AddProperty';
import { PropertyList } from './pages/properties/PropertyList';
import { pageViewer, propertyPages } from './pages/registry';
import { AppSettings } from './pages/settings/AppSettings';

// The desktop menu asks for a route through "app:navigate"; any non-empty
// text is taken as a path.
export function NavigateListener() {
  const navigate = useNavigate();
  useEffect(
    () =>
      on('app:navigate', (ev) => {
        if (typeof ev.data === 'string' && ev.data !== '') navigate(ev.data);
      }),
    [navigate],
  );
  return null;
}

export function AppRoutes() {
  return (
    <>
      <NavigateListener />
      <Routes>
        <Route path="/" element={<PropertyList />} />
        <Route path="/settings" element={<AppSettings />} />
        <Route path="/add-property" element={<AddProperty />} />
        <Route path="/property/:id" element={<PropertyLayout />}>
          {propertyPages.map((p) =>
            p.path === '' ? (
              <Route key="index" index element={p.element} />
            ) : (
              <Route key={p.path} path={p.path} element={p.element} />
            ),
          )}
          <Route path="page/:pageId" element={pageViewer.element} />
        </Route>
        <Route path="/page/:id" element={<PropertyLayout />}>
          <Route index element={pageViewer.element} />
        </Route>
        <Route path="*" element={<NotFound />} />
      </Routes>
    </>
  );
}
