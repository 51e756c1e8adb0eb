// The start page, the client's files and the lookups, against the running
// console and in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Console, launchBrowser, screenshotPath } from './console.mjs';

let pm;
let browser;
before(async () => {
  pm = await Console.start();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await pm?.stop();
});

async function get(path, { method = 'GET', headers = {}, cookie } = {}) {
  if (cookie) headers = { ...headers, Cookie: `pmid=${cookie}` };
  const r = await fetch(pm.url + path, { method, headers, redirect: 'manual' });
  return { status: r.status, headers: r.headers, body: Buffer.from(await r.arrayBuffer()) };
}

function bootObject(html) {
  const m = html.match(/<script>PMData = (.*);<\/script>/);
  assert.ok(m, 'the page sets PMData');
  return JSON.parse(m[1]);
}

const adminId = () => Number(pm.sql("SELECT id FROM users WHERE login = 'admin'"));

test('Chromium boots the client on / with the boot object and no console error', async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pm.url + '/', { waitUntil: 'load' });
  await page.locator('[data-test-brand]').waitFor();
  const booted = await page.evaluate(() => performance.now());
  assert.equal((await page.locator('[data-test-brand]').innerText()).trim(), 'Plovo Manager');
  assert.equal(await page.locator('nav.pm-navbar').count(), 1, 'the static bar gave way');

  const data = await page.evaluate(() => window.PMData);
  assert.equal(data.currentUser, 0);
  assert.equal(data.defaultLocale, 'en-us');
  assert.deepEqual(data.locales, [
    { id: 'en-us', name: 'American English' },
    { id: 'fr-fr', name: 'français' },
  ]);
  assert.deepEqual(Object.keys(data.versions), ['commit', 'date', 'num']);
  assert.match(data.versions.commit, /^[0-9a-f]{40}$/);
  assert.match(data.versions.num, /^\d+\.\d+\.\d+$/);

  const cookies = await browser.cookies(pm.url);
  assert.ok(cookies.some((c) => c.name === 'pmid'), 'the cookie pmid is set');
  const fcp = await page.evaluate(
    () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? -1,
  );
  assert.ok(fcp > 0 && fcp < 1000, `first contentful paint ${fcp} ms`);
  console.log(`first contentful paint of /: ${fcp.toFixed(0)} ms; client bar: ${booted.toFixed(0)} ms`);
  await page.screenshot({ path: screenshotPath('start-page') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the page holds its parts in order and the environment of the client', async () => {
  const r = await get('/');
  assert.equal(r.status, 200);
  assert.equal(r.headers.get('content-type'), 'text/html; charset=utf-8');
  const html = r.body.toString('utf8');
  const order = [
    '<meta charset="utf-8">',
    '<meta http-equiv="X-UA-Compatible" content="IE=edge">',
    '<title>PlovoManager</title>',
    '<meta name="description" content="">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    '<base href="/">',
    '<meta name="plovo-manager/config/environment"',
    '<link rel="stylesheet"',
    '<script>PMData = ',
    '<script type="module"',
  ];
  let at = -1;
  for (const part of order) {
    const next = html.indexOf(part, at + 1);
    assert.ok(next > at, `${part} comes after the part before it`);
    at = next;
  }
  const content = html.match(/name="plovo-manager\/config\/environment" content="([^"]*)"/)[1];
  assert.match(content, /^[A-Za-z0-9@*_+\-./%]*$/);
  const env = JSON.parse(decodeURIComponent(content));
  const versions = bootObject(html).versions;
  assert.equal(env.modulePrefix, 'plovo-manager');
  assert.equal(env.environment, 'production');
  assert.equal(env.rootURL, '/');
  assert.equal(env.locationType, 'history');
  assert.deepEqual(env.APP, {
    name: 'plovo-manager',
    version: `${versions.num}+${versions.commit.slice(0, 8)}`,
  });
});

test('each file the page names is served with its type, under /assets and /static/assets', async () => {
  const html = (await get('/')).body.toString('utf8');
  const named = [...html.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
  assert.ok(named.some((p) => p.endsWith('.js')) && named.some((p) => p.endsWith('.css')));
  for (const path of named) {
    const a = await get(path);
    const s = await get('/static' + path);
    assert.equal(a.status, 200, path);
    assert.equal(s.status, 200, '/static' + path);
    assert.ok(a.body.equals(s.body), `${path}: the same bytes under both prefixes`);
    const type = a.headers.get('content-type');
    if (path.endsWith('.js')) assert.equal(type, 'text/javascript; charset=utf-8', path);
    if (path.endsWith('.css')) assert.equal(type, 'text/css; charset=utf-8', path);

    const modified = a.headers.get('last-modified');
    assert.match(modified, /^\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} GMT$/);
    const again = await get(path, { headers: { 'If-Modified-Since': modified } });
    assert.equal(again.status, 304, path);
    assert.equal(again.body.length, 0);
  }

  const missing = await get('/static/nope');
  assert.equal(missing.status, 404);
  assert.equal(missing.body.toString(), '404 page not found\n');

  const listing = await get('/static/img/');
  assert.equal(listing.status, 200);
  assert.match(listing.body.toString(), /<a href="favicon.ico">favicon.ico<\/a>/);

  await get(named[0] + '?v=1', { method: 'POST' });
  assert.ok(pm.logText().includes(`'GET ${named[0]}?v=1' served in `), 'the http line');
});

test('every other path answers the start page, with the user of the session', async () => {
  const login = await fetch(pm.url + '/ajax/authenticate', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: 'login=admin&password=Initial-Pass-1',
  });
  assert.equal(login.status, 200, await login.clone().text());
  const id = (await login.json()).uid;
  assert.equal(id, adminId());
  const cookie = login.headers.get('set-cookie').match(/pmid=([0-9a-f]+)/)[1];
  const reload = await get('/infra/sites/3', { cookie });
  assert.equal(reload.status, 200);
  assert.equal(bootObject(reload.body.toString()).currentUser, id);

  const post = await get('/x', { method: 'POST' });
  assert.equal(post.status, 200);
  assert.equal(bootObject(post.body.toString()).currentUser, 0);
});

test('the favicon comes from the disk beside the console, 404 elsewhere', async () => {
  const icon = await get('/favicon.ico');
  assert.equal(icon.status, 200);
  assert.equal(icon.body.readUInt16LE(2), 1, 'an icon resource');

  const elsewhere = await Console.start({ withFavicon: false });
  try {
    const r = await fetch(elsewhere.url + '/favicon.ico');
    assert.equal(r.status, 404);
    assert.equal(await r.text(), '404 page not found\n');
  } finally {
    await elsewhere.stop();
  }
});

test('the lookups of application names and environments', async () => {
  const cookie = pm.session(adminId());
  pm.sql(`INSERT INTO partners (type, hostid, additional_data) VALUES
    ('q37', 'p1', '{"appName": "payroll", "env": "prod"}'),
    ('q37', 'p2', '{"appName": "Payments", "env": "test"}'),
    ('q37', 'p3', '{"appName": "repay"}'),
    ('q37', 'p4', '{"appName": "payroll", "env": "prod"}'),
    ('q37', 'p5', '{}')`);
  const json = async (path) => {
    const r = await get(path, { cookie });
    assert.equal(r.status, 200, `${path}: ${r.body}`);
    assert.equal(r.headers.get('content-type'), 'application/json');
    return JSON.parse(r.body.toString());
  };

  const before = pm.logText().length;
  assert.deepEqual(await json('/ajax/partners/apps?q='), { suggestions: [] });
  assert.doesNotMatch(pm.logText().slice(before), /appName/, 'no SQL for an empty q');
  assert.deepEqual(await json('/ajax/partners/apps?q=pay'), { suggestions: ['payroll', 'repay'] });
  assert.deepEqual(await json('/api/reports/acapp?q=Pay'), { suggestions: ['Payments'] });

  const envs = await json('/ajax/partners/envs');
  assert.deepEqual(envs.environments.sort(), ['prod', 'test']);
});
