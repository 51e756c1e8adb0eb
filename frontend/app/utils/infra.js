import { cached } from '@glimmer/tracking';
import ListState from './list-state';

// Shared by the site, route and partner screens.

// The id of a record's single relationship, read without loading it.
export function relatedId(record, name) {
  return record.belongsTo(name).id() ?? null;
}

// The related record when the store holds it (else null).
export function related(record, name) {
  return record.belongsTo(name).value() ?? null;
}

// Loads the records that `records` point at through `names` and that the
// store does not hold yet, each once; a failed read leaves that one out.
export async function loadRelated(store, type, records, names) {
  const ids = new Set();
  for (const r of records) {
    for (const n of names) {
      const id = relatedId(r, n);
      if (id !== null && !store.peekRecord(type, id)) ids.add(id);
    }
  }
  await Promise.all([...ids].map((id) => store.findRecord(type, id).catch(() => null)));
}

// The host id pattern of every host id field: a letter, then letters,
// digits, "_" or "-". The hyphen is escaped: the browser compiles patterns
// with the `v` flag, where an unescaped "-" in a class is an error and the
// whole check is dropped.
export const HOSTID_PATTERN = '[a-zA-Z][a-zA-Z0-9_\\-]*';

// A 400 answer's messages by field (record errors of the store).
export function messagesFor(record, key) {
  return record?.errors?.errorsFor?.(key)?.map((e) => e.message) ?? [];
}

// A list state whose sorted and filtered lists are kept until what they
// read changes: ten thousand rows are sorted once per sort change, not on
// every read.
export class CachedListState extends ListState {
  @cached
  get records() {
    return super.records;
  }

  @cached
  get arrangedContent() {
    return super.arrangedContent;
  }

  @cached
  get filteredContent() {
    return super.filteredContent;
  }
}
