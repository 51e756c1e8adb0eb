// Small template functions of the supervision and report screens.
export function eq(a, b) {
  return a === b;
}
