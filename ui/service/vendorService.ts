// Every request the interface sends to the vendor service. Nothing else in
// the interface spells an endpoint path.
import { serviceBaseUrl, webSiteBaseUrl } from './config';
import type { DownloadRequest, SupportMessage } from './types';

export const paths = {
  login: '/api/auth/login',
  refresh: '/api/auth/refresh',
  catalogue: '/api/plugins/versions',
  downloadRequest: '/api/downloads/request',
  support: '/api/support',
} as const;

export const webSitePaths = {
  forgotPassword: '/account?forgot=1',
} as const;

/** A page of the vendor web site, for opening in the browser. */
export function webSiteUrl(path: (typeof webSitePaths)[keyof typeof webSitePaths]): string {
  return `${webSiteBaseUrl()}${path}`;
}

/** Sends any request to the service; the caller supplies method, headers and body. */
export function sendToService(path: string, init: RequestInit = {}): Promise<Response> {
  return fetch(`${serviceBaseUrl()}${path}`, init);
}

function postJson(path: string, body: unknown, accessToken?: string): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
  return sendToService(path, { method: 'POST', headers, body: JSON.stringify(body) });
}

export function login(email: string, password: string): Promise<Response> {
  return postJson(paths.login, { email, password });
}

export function refresh(refreshToken: string): Promise<Response> {
  return postJson(paths.refresh, { refreshToken });
}

/** Sends a request with the session's bearer token, refreshing it once on a 401. */
export type AuthorizedFetch = (path: string, init?: RequestInit) => Promise<Response>;

export function requestCatalogue(authorizedFetch: AuthorizedFetch): Promise<Response> {
  return authorizedFetch(paths.catalogue, { method: 'GET' });
}

/** Sent with the session's access token directly: a 401 is not retried. */
export function requestDownload(accessToken: string, request: DownloadRequest): Promise<Response> {
  return postJson(paths.downloadRequest, request, accessToken);
}

/** The Authorization header only when there is a token. */
export function sendSupportMessage(accessToken: string | undefined, message: SupportMessage): Promise<Response> {
  return postJson(paths.support, message, accessToken);
}
