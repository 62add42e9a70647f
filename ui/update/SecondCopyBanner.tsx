import { useId } from 'react';
import type { AppInstallInfo } from '../bridge/types';
import './updateNotices.css';

function secondCopyTexts(info: AppInstallInfo): { title: string; explanation: string } | undefined {
  if (info.runningFromDmg) {
    return {
      title: 'You are running the Download Manager from a disk image',
      explanation: 'Drag the app into your Applications folder and run it from there to avoid version clashes.',
    };
  }
  if (info.otherInstallPath && !info.inApplications) {
    return {
      title: 'A second copy of the Download Manager was found',
      explanation: `Another copy is installed at ${info.otherInstallPath}. Replace it with this version so you only have one copy installed.`,
    };
  }
  return undefined;
}

export function SecondCopyBanner({ info, onDismiss }: { info: AppInstallInfo; onDismiss: () => void }) {
  const titleId = useId();
  const texts = secondCopyTexts(info);
  if (!texts) return null;
  return (
    <section className="notice notice--warning" aria-labelledby={titleId}>
      <div className="notice__body">
        <h2 id={titleId} className="notice__title">
          {texts.title}
        </h2>
        <p className="notice__text">{texts.explanation}</p>
      </div>
      <div className="notice__actions">
        <button type="button" className="notice__dismiss" aria-label="Dismiss" onClick={onDismiss}>
          ✕
        </button>
      </div>
    </section>
  );
}
