// Prints every file of the built tree with its raw and gzip size, and the
// totals of the scripts and style sheets.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';

const root = process.argv[2];
const rows = [];
function walk(dir) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      walk(path);
    } else {
      const bytes = readFileSync(path);
      rows.push({
        path: relative(root, path),
        raw: bytes.length,
        gzip: gzipSync(bytes, { level: 9 }).length,
      });
    }
  }
}
walk(root);

const kb = (n) => (n / 1000).toFixed(2).padStart(10) + ' kB';
const width = Math.max(...rows.map((r) => r.path.length));
for (const r of rows) {
  console.log(`client: ${r.path.padEnd(width)} ${kb(r.raw)}  gzip ${kb(r.gzip)}`);
}
for (const ext of ['js', 'css']) {
  const of = rows.filter((r) => r.path.endsWith('.' + ext));
  const raw = of.reduce((n, r) => n + r.raw, 0);
  const gzip = of.reduce((n, r) => n + r.gzip, 0);
  console.log(`client: all .${ext} ${kb(raw)}  gzip ${kb(gzip)}`);
}
