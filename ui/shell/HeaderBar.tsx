import type { ReactNode } from 'react';
import './headerBar.css';

export function HeaderBar({ title, subtitle, children }: { title: string; subtitle?: string; children?: ReactNode }) {
  return (
    <header className="header-bar">
      <div className="header-bar__titles">
        <h1 className="header-bar__title">{title}</h1>
        {/* A status: Install All reports its steps and its outcome here. */}
        {subtitle !== undefined && (
          <p className="header-bar__subtitle" role="status">
            {subtitle}
          </p>
        )}
      </div>
      <div className="header-bar__actions">{children}</div>
    </header>
  );
}
