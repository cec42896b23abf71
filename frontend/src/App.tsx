import { useCallback, useEffect, useState } from 'react';
import { HashRouter } from 'react-router-dom';
import * as Tooltip from '@radix-ui/react-tooltip';
import { ErrorBoundary } from './layout/ErrorBoundary';
import { Splash } from './layout/Splash';
import { ThemeProvider } from './layout/theme';
import { UpdateBanner } from './layout/UpdateBanner';
import { watchPopups } from './layout/popupPlacement';
import { AppRoutes } from './routes';

// The application: update banner on top, the routed pages below.
export function App() {
  return (
    <Tooltip.Provider delayDuration={300}>
      <div className="app-column">
        <UpdateBanner />
        <HashRouter>
          <AppRoutes />
        </HashRouter>
      </div>
    </Tooltip.Provider>
  );
}

// The root: theme, splash over everything, and the error boundary around the
// application, which stays hidden until the splash has gone.
export function Root({ splash = true }: { splash?: boolean }) {
  const [splashShown, setSplashShown] = useState(splash);
  const hideSplash = useCallback(() => setSplashShown(false), []);
  useEffect(() => watchPopups(), []);
  return (
    <ThemeProvider>
      {splashShown && <Splash onGone={hideSplash} />}
      <div className="app-root" hidden={splashShown}>
        <ErrorBoundary>
          <App />
        </ErrorBoundary>
      </div>
    </ThemeProvider>
  );
}
