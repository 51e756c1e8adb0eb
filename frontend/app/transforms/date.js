// RFC 3339 times, read with any number of fraction digits and any offset,
// written back as RFC 3339 in UTC; null stays null.
const RFC3339 = /^(\d{4}-\d{2}-\d{2})[Tt ](\d{2}:\d{2}:\d{2})(?:\.(\d+))?([Zz]|[+-]\d{2}:?\d{2})?$/;

export function parseTime(text) {
  const m = RFC3339.exec(text.trim());
  if (!m) return new Date(text);
  const fraction = m[3] ? `.${m[3].slice(0, 3).padEnd(3, '0')}` : '';
  let zone = m[4] ?? '';
  if (zone === 'z') zone = 'Z';
  if (/^[+-]\d{4}$/.test(zone)) zone = `${zone.slice(0, 3)}:${zone.slice(3)}`;
  return new Date(`${m[1]}T${m[2]}${fraction}${zone}`);
}

export default class DateTransform {
  deserialize(serialized) {
    if (serialized === null || serialized === undefined) return serialized;
    if (typeof serialized === 'string') return parseTime(serialized);
    if (typeof serialized === 'number') return new Date(serialized);
    return null;
  }

  serialize(date) {
    return date instanceof Date && !Number.isNaN(date.getTime()) ? date.toISOString() : null;
  }

  static create() {
    return new this();
  }
}
