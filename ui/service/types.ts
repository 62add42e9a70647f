// Records of the vendor service, under the service's own (camel-case) keys.

/** One platform's release of a product, e.g. under the key "windows_x64". */
export interface PlatformRelease {
  version: string;
  betaOnly?: boolean;
}

/** One element of the catalogue answer. */
export interface CatalogueProduct {
  productId: string;
  slug: string;
  name: string;
  betaOnly?: boolean;
  platforms: Record<string, PlatformRelease | undefined>;
}

/** The user record as the service sends it; nothing in it is certain. */
export interface ServiceUser {
  email?: unknown;
  [member: string]: unknown;
}

/** The signed-in state; held in memory only. */
export interface Session {
  accessToken: string;
  refreshToken: string;
  user?: ServiceUser | null;
}

export interface DownloadRequest {
  productId: string;
  platform: string;
  betaOnly: boolean;
}

export interface SupportMessage {
  category: string;
  subject: string;
  message: string;
  email: string;
  appVersion?: string;
  platform: string;
  company?: string;
  /** The diagnostics archive, sent only when the user agreed. */
  diagnostics?: { fileName: string; contentBase64: string };
}

/** Members a failure answer may carry. */
export interface ErrorAnswer {
  error?: string;
}

/** A successful POST /api/auth/login. */
export interface LoginAnswer {
  accessToken: string;
  refreshToken: string;
  user?: ServiceUser | null;
}

/** A successful POST /api/auth/refresh; only `accessToken` is certain. */
export interface RefreshAnswer {
  accessToken?: string;
  refreshToken?: string;
  user?: ServiceUser;
}

/** A successful GET /api/plugins/versions; a missing `plugins` is an empty catalogue. */
export interface CatalogueAnswer {
  plugins?: CatalogueProduct[];
}

/** A successful POST /api/downloads/request. */
export interface DownloadAnswer {
  url?: string;
  sha256?: string;
  version?: string;
  /** The signed release statement and its base64 signature. */
  statement?: string;
  signature?: string;
}
