import { Building2, FileText, Globe, Home, Link, Map, type LucideIcon } from 'lucide-react';

const glyphs: Record<string, LucideIcon> = { Globe, Map, Home, Link, FileText, Building2 };

// A property's icon: an absolute image address, or the name of a glyph.
export function PropertyIcon({ icon, size = 18 }: { icon: string; size?: number }) {
  if (icon.startsWith('http://') || icon.startsWith('https://')) {
    return (
      <img
        className="property-icon"
        src={icon}
        width={size}
        height={size}
        alt=""
        referrerPolicy="no-referrer"
      />
    );
  }
  const Glyph = glyphs[icon] ?? Globe;
  return <Glyph className="property-icon" size={size} aria-hidden data-glyph={glyphs[icon] ? icon : 'Globe'} />;
}
