// Reads one dotted piece as a decimal number; anything that is not one counts as 0.
function readPiece(piece: string | undefined): number {
  const trimmed = piece?.trim() ?? '';
  return /^[+-]?\d+$/.test(trimmed) ? Number(trimmed) : 0;
}

/** 1 when a is newer, -1 when b is newer, 0 when equal; only the first three pieces count. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = a.split('.');
  const right = b.split('.');
  for (let position = 0; position < 3; position += 1) {
    const x = readPiece(left[position]);
    const y = readPiece(right[position]);
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}
