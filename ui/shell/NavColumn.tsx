import type { ReactNode } from 'react';
import { sections, type Section } from './sections';
import './navColumn.css';

interface NavColumnProps {
  /** The page's first stop, where the column's dark surface gives its focus ring the contrast it needs. */
  skipLink?: ReactNode;
  current: Section;
  onSelect: (section: Section) => void;
  myPluginsCount: number;
  email: string;
  onSignOut: () => void;
}

export function NavColumn({ skipLink, current, onSelect, myPluginsCount, email, onSignOut }: NavColumnProps) {
  return (
    <nav className="nav-column" aria-label="Sections">
      {skipLink}
      <p className="brand-mark nav-column__brand">
        <span className="brand-mark__name">Brinmoor Audio</span>
        <span className="brand-mark__accent">Download Manager</span>
      </p>
      <hr className="nav-column__divider" />
      <ul className="nav-column__sections">
        {sections.map((section) => (
          <li key={section.id}>
            <button
              type="button"
              className="nav-column__section"
              aria-current={section.id === current ? 'page' : undefined}
              onClick={() => onSelect(section.id)}
            >
              <span>{section.label}</span>
              {section.id === 'my-plugins' && <span className="nav-column__count">{myPluginsCount}</span>}
            </button>
          </li>
        ))}
      </ul>
      <hr className="nav-column__divider nav-column__divider--bottom" />
      <div className="nav-column__account">
        <p className="nav-column__email" title={email}>
          {email}
        </p>
        <button type="button" className="button button--small button--ghost" onClick={onSignOut}>
          Sign Out
        </button>
      </div>
    </nav>
  );
}
