// Serves the built interface on 127.0.0.1 the way the host does: the entry
// page with its base addresses filled in, the same Content-Security-Policy,
// and the entry page for any path that is not a file.
import { readFile } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';

export interface PageServer {
  origin: string;
  /** Sets the addresses written into the entry page; call before a page loads. */
  setBaseUrls(serviceBaseUrl: string, webSiteBaseUrl?: string): void;
  stop(): Promise<void>;
}

export const distFolder = path.resolve(import.meta.dirname, '../dist');

const contentTypes: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
};

function contentSecurityPolicy(serviceBaseUrl: string): string {
  return (
    "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self' data:; " +
    `img-src 'self' data:; connect-src ${serviceBaseUrl}; base-uri 'none'; form-action 'none'; ` +
    "frame-src 'none'; frame-ancestors 'none'; object-src 'none'"
  );
}

const assetFiles = new Set(['app.js', 'app.css']);

async function readServedFile(urlPath: string): Promise<{ name: string; body: Buffer }> {
  const requested = path.posix.basename(urlPath);
  const name = assetFiles.has(requested) ? requested : 'index.html';
  return { name, body: await readFile(path.join(distFolder, name)) };
}

export async function startPageServer(): Promise<PageServer> {
  let serviceBaseUrl = '';
  let webSiteBaseUrl = '';
  const server: Server = createServer((request, response) => {
    const urlPath = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    readServedFile(urlPath).then(
      ({ name, body }) => {
        const text =
          name === 'index.html'
            ? body
                .toString('utf8')
                .replaceAll('__BRINMOOR_SERVICE_BASE_URL__', serviceBaseUrl)
                .replaceAll('__BRINMOOR_WEBSITE_BASE_URL__', webSiteBaseUrl)
            : body;
        response.writeHead(200, {
          'Content-Type': contentTypes[path.extname(name)] ?? 'application/octet-stream',
          'Content-Security-Policy': contentSecurityPolicy(serviceBaseUrl),
          'Cache-Control': 'no-store',
        });
        response.end(text);
      },
      (error: unknown) => {
        response.writeHead(500, { 'Content-Type': 'text/plain' });
        response.end(`cannot read the built interface (run npx vite build): ${String(error)}`);
      },
    );
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    setBaseUrls(service, website = service) {
      serviceBaseUrl = service;
      webSiteBaseUrl = website;
    },
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}
