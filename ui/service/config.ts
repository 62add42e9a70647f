// The two base addresses. The host writes them into the entry page when it
// is built; page tests serve the page with their own values.

function metaContent(name: string): string {
  const element = document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`);
  return (element?.content ?? '').replace(/\/+$/, '');
}

/** `ServiceBaseUrl`: scheme and host of the vendor service, no trailing slash. */
export function serviceBaseUrl(): string {
  return metaContent('brinmoor:service-base-url');
}

/** `WebSiteBaseUrl`: scheme and host of the vendor web site, no trailing slash. */
export function webSiteBaseUrl(): string {
  return metaContent('brinmoor:website-base-url');
}
