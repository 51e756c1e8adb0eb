import { cached } from '@glimmer/tracking';
import ListState from './list-state';
import { request } from './ajax';

// Shared by the site, route and partner screens.

// The id of a record's single relationship, read without loading it.
export function relatedId(record, name) {
  return record.belongsTo(name).id() ?? null;
}

// The related record when the store holds it (else null).
export function related(record, name) {
  return record.belongsTo(name).value() ?? null;
}

const PATHS = { site: 'sites', partner: 'partners', link: 'links', flow: 'flows' };

// Reads a list outside the data layer's refusal handling, puts it into the
// store and gives its records; a refusal or failure gives none. Screens use
// it for what they only show beside their own records (a route list's site
// names, a site's gateways), which the user may not be allowed to read:
// a refusal there must not replace the screen by the refusal page.
export async function readList(store, type, query) {
  const plural = PATHS[type];
  let answer;
  try {
    answer = await request(`/api/${plural}`, { query });
  } catch {
    return [];
  }
  const list = Array.isArray(answer?.[plural]) ? answer[plural] : [];
  store.pushPayload(type, { [plural]: list });
  return list.map((r) => store.peekRecord(type, String(r.id))).filter(Boolean);
}

// Loads the records that `records` point at through `names` and that the
// store does not hold yet, each once, the same way; a refused or failed
// read leaves that one out.
export async function loadRelated(store, type, records, names) {
  const plural = PATHS[type];
  const ids = new Set();
  for (const r of records) {
    for (const n of names) {
      const id = relatedId(r, n);
      if (id !== null && !store.peekRecord(type, id)) ids.add(id);
    }
  }
  await Promise.all(
    [...ids].map(async (id) => {
      try {
        const answer = await request(`/api/${plural}/${encodeURIComponent(id)}`);
        if (answer?.[type]) store.pushPayload(type, { [plural]: [answer[type]] });
      } catch {
        // not shown
      }
    }),
  );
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
