// Small template functions of the supervision and report screens.
export function eq(a, b) {
  return a === b;
}

export function sum(a, b) {
  return (Number(a) || 0) + (Number(b) || 0);
}
