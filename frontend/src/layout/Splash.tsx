import { useEffect, useState } from 'react';
import logo from '../assets/logo.svg';

export const splashFadeMs = 2000;
export const splashGoneMs = 2500;

// Shown over everything at start; fades from 2 s and is removed at 2.5 s.
// onGone tells the root to reveal the application.
export function Splash({ onGone }: { onGone: () => void }) {
  const [fading, setFading] = useState(false);
  useEffect(() => {
    const fade = setTimeout(() => setFading(true), splashFadeMs);
    const gone = setTimeout(onGone, splashGoneMs);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
  }, [onGone]);
  return (
    <div className={`splash ${fading ? 'fading' : ''}`} data-testid="splash">
      <img src={logo} alt="" width={72} height={72} />
      <div className="splash-name">Quorvatel</div>
      <div className="splash-tagline">Crawl, audit and understand your site.</div>
    </div>
  );
}
