// node lib/run-tests.mjs DIST_TESTS: runs the client's tests with testem in
// headless Chromium on the development build DIST_TESTS, prints testem's TAP
// report and the summary line "client: N passed, M failed", and exits 0
// only when every test passed.
import { spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createServer } from 'node:net';

const port = await new Promise((ok, fail) => {
  const s = createServer();
  s.on('error', fail);
  s.listen(0, '127.0.0.1', () => {
    const { port: p } = s.address();
    s.close(() => ok(p));
  });
});

const dir = resolve(process.argv[2] || 'dist-tests');
const child = spawn(
  process.execPath,
  ['node_modules/testem/testem.js', 'ci', '--file', 'testem.cjs'],
  {
    env: { ...process.env, PM_CLIENT_TESTS_DIR: dir, PM_TESTEM_PORT: String(port) },
    stdio: ['ignore', 'pipe', 'inherit'],
  },
);

let passed = 0;
let failed = 0;
let buffered = '';
child.stdout.on('data', (chunk) => {
  process.stdout.write(chunk);
  buffered += chunk;
  let nl;
  while ((nl = buffered.indexOf('\n')) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    if (/^ok \d+/.test(line)) passed++;
    else if (/^not ok \d+/.test(line)) failed++;
  }
});
child.on('close', (code) => {
  console.log(`client: ${passed} passed, ${failed} failed`);
  process.exitCode = code === 0 && failed === 0 && passed > 0 ? 0 : 1;
});
