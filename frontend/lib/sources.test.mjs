// node --test: checks over the client's sources. Both translation tables
// hold the same keys, every key a source names literally is in them, and
// no template writes markup from data (no triple curlies, no htmlSafe).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const table = (locale) => JSON.parse(readFileSync(join(root, 'app/translations', `${locale}.json`), 'utf8'));

function keysOf(node, prefix = '') {
  return Object.entries(node).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value, `${prefix}${name}.`),
  );
}

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(gjs|js|hbs)$/.test(name) ? [path] : [];
  });
}

const fr = keysOf(table('fr-fr')).sort();
const en = keysOf(table('en-us')).sort();

test('fr-fr and en-us hold the same keys: the 530 of the list and the four built statuses', () => {
  assert.deepEqual(fr, en);
  assert.equal(fr.length, 534);
  for (const s of ['running', 'interrupted', 'to-submit', 'not-updated']) {
    assert.ok(fr.includes(`monitoring.history.status.${s}`), s);
  }
  for (const key of fr) assert.match(key, /^[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)*$/);
});

test('every key the sources name is in the tables', () => {
  const known = new Set(fr);
  const named = new Map();
  const patterns = [
    /\{\{\s*t\s+"([a-z0-9][\w.-]*)"/g, // {{t "key"}}
    /\(t\s+"([a-z0-9][\w.-]*)"/g, // (t "key")
    /\bintl\.t\(\s*'([a-z0-9][\w.-]*)'/g, // this.intl.t('key')
    /\blabel:\s*'([a-z0-9][\w-]*\.[\w.-]+)'/g, // sidebar and tile labels
    /\bheading:\s*'([a-z0-9][\w-]*\.[\w.-]+)'/g,
  ];
  for (const file of sources(join(root, 'app'))) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of patterns) {
      for (const m of text.matchAll(pattern)) named.set(m[1], file.slice(root.length + 1));
    }
  }
  const missing = [...named].filter(([key]) => !known.has(key));
  assert.deepEqual(missing, []);
  assert.ok(named.size > 30, `${named.size} keys named`);
});

test('no template writes server text as markup', () => {
  for (const file of sources(join(root, 'app'))) {
    const text = readFileSync(file, 'utf8');
    assert.doesNotMatch(text, /\{\{\{/, `${file}: triple curlies`);
    assert.doesNotMatch(text, /\bhtmlSafe\b|\btrustHTML\b/, `${file}: htmlSafe`);
  }
});
