import type { ComponentPropsWithRef, MouseEvent } from 'react';

interface ActionButtonProps extends ComponentPropsWithRef<'button'> {
  /**
   * The action cannot run now (it is under way, or there is nothing to do).
   * Unlike `disabled`, the button keeps keyboard focus and its place in the
   * Tab order; it is announced as unavailable and ignores presses.
   */
  unavailable: boolean;
}

export function ActionButton({ unavailable, onClick, type = 'button', ...rest }: ActionButtonProps) {
  function press(event: MouseEvent<HTMLButtonElement>): void {
    // Cancelling the click also stops a submit button from submitting its form.
    if (unavailable) event.preventDefault();
    else onClick?.(event);
  }
  return <button {...rest} type={type} aria-disabled={unavailable || undefined} onClick={press} />;
}
