/** Shortens a macOS home folder ("/Users/name/...") to "~"; other paths are kept. */
export function homeShortened(path: string): string {
  return path.replace(/^\/Users\/[^/]+/, '~');
}

/**
 * The folder that holds a bundle: the text before the last "/". A path with
 * no "/" (a Windows path with backslashes) is passed on whole.
 */
export function folderOf(path: string): string {
  return path.slice(0, Math.max(path.lastIndexOf('/'), 0)) || path;
}
