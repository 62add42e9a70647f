/**
 * Whether a button shows that it cannot act now. Busy buttons keep their
 * focus, so they say so with aria-disabled rather than `disabled`.
 */
export function isUnavailable(button: HTMLElement): boolean {
  return button.getAttribute('aria-disabled') === 'true';
}
