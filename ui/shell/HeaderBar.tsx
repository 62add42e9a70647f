import type { ReactNode, Ref } from 'react';
import './headerBar.css';

interface HeaderBarProps {
  title: string;
  subtitle?: string;
  /** The title, focusable from script only, so a new screen can start the focus there. */
  titleRef?: Ref<HTMLHeadingElement>;
  children?: ReactNode;
}

export function HeaderBar({ title, subtitle, titleRef, children }: HeaderBarProps) {
  return (
    <header className="header-bar">
      <div className="header-bar__titles">
        <h1 className="header-bar__title" ref={titleRef} tabIndex={-1}>
          {title}
        </h1>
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
