// The argument-count check of the template helpers: rendering stops with
// the helper's own message.
export function expectArgs(positional, count, message) {
  if (positional.length !== count) throw new Error(`${message} got ${positional.length}`);
}
