import './skipLink.css';

/**
 * The first stop of the Tab order, shown only while it has the focus: moves
 * the focus to the element `targetId` names, past the navigation and the
 * header. The focus is moved from script; the address of the page stays.
 */
export function SkipLink({ targetId }: { targetId: string }) {
  return (
    <a
      className="skip-link"
      href={`#${targetId}`}
      onClick={(event) => {
        event.preventDefault();
        document.getElementById(targetId)?.focus();
      }}
    >
      Skip to the plug-in list
    </a>
  );
}
