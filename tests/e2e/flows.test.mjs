// The flow screens against the running console and a real PostgreSQL with
// the seed templates, in Chromium: a small network made through the REST
// interface, flows made, switched and regenerated through the screens, ten
// thousand flows timed, and every screen and tab shot in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser } from './console.mjs';
import { Operator, Q37_PORTS, GWFTP_PORTS } from './operator.mjs';

let op;
let pm;
let browser;
let admin;
let shots;
const net = {};

const api = (path, options) => op.api(path, options);
const create = (path, key, record) => op.create(path, key, record);

const q37 = (hostid, site, { client = true, server = true, app = '' } = {}) => ({
  type: 'q37',
  hostid,
  hostidssl: `${hostid}-ssl`,
  ip: '10.0.0.1',
  password: `pw-${hostid}`,
  isClient: client,
  isServer: server,
  site,
  additionalData: app ? { appName: app, env: 'prod' } : {},
  ...Q37_PORTS,
});

before(async () => {
  shots = process.env.PM_FLOWS_SHOTS || join(process.env.PM_TEST_TMPDIR || '/tmp', 'flows-screenshots');
  mkdirSync(shots, { recursive: true });
  console.log(`flow screenshots: ${shots}`);
  op = await Operator.start('flows');
  pm = op.pm;
  admin = op.admin;
  browser = await launchBrowser();

  // Two sites reaching each other directly over one route; on the first a
  // Q37 server, a Q37 client only, an FTP gateway and an FTP client behind
  // it; on the second a Q37 server.
  const site = (name) => ({ name, description: '', intPtp: true, extPtp: true, hasHTTPProxy: false, HTTPProxy: '', autosync: false });
  net.siteA = await create('/api/sites', 'site', site('siteA'));
  net.siteB = await create('/api/sites', 'site', site('siteB'));
  net.link = await create('/api/links', 'link', { site1: net.siteA, site2: net.siteB, connection: 0 });
  net.srvA = await create('/api/partners', 'partner', q37('SRVA', net.siteA, { app: 'paie' }));
  net.cliA = await create('/api/partners', 'partner', q37('CLIA', net.siteA, { server: false }));
  net.gwA = await create('/api/partners', 'partner', {
    ...q37('GWA', net.siteA),
    type: 'gwftp',
    ...GWFTP_PORTS,
  });
  net.ftpA = await create('/api/partners', 'partner', {
    type: 'ftp',
    hostid: 'FTPA',
    hostidssl: 'FTPA-ssl',
    ip: '10.0.0.9',
    isClient: true,
    isServer: false,
    site: net.siteA,
    gwftp: net.gwA,
    ftpServerPort: 21,
    ftpServerDirectory: '/',
    ftpServerSecure: 'no',
    ftpServerMode: 'auto',
    ftpClientUsername: 'depot',
    ftpClientPassword: 'pw-ftp',
    additionalData: {},
  });
  net.srvB = await create('/api/partners', 'partner', q37('SRVB', net.siteB, { app: 'banque' }));
  net.hashParam = await create('/api/flow_params', 'flowParam', {
    name: 'hash_algo',
    label: 'Empreinte',
    type: 'choice',
    values: ['MD5', 'SHA256'],
    defaultValue: 'SHA256',
    enabled: true,
    mandatory: true,
    order: 1,
  });
  await create('/api/flow_params', 'flowParam', { name: 'note', label: 'Note', type: 'text', values: [], defaultValue: '', enabled: true, mandatory: false, order: 2 });
  // A template whose only rule holds for no hop.
  const side = () => ({ pre: [], post: [], error: [] });
  net.never = await create('/api/templates', 'template', {
    name: 'jamais',
    rules: [{ mode: 'auto', name: '{{flow_name}}', when: 'route_index == 99', tasks: { sender: side(), receiver: side() } }],
  });
});
after(async () => {
  await browser?.close();
  await op?.stop();
});

// A page of the admin in the given language, recording the requests it
// sends to the console with their bodies.
async function adminPage(language = 'fr-fr') {
  pm.sql(`UPDATE users SET language='${language}' WHERE login = 'admin'`);
  await browser.clearCookies();
  await browser.addCookies([{ name: 'pmid', value: admin, url: pm.url }]);
  const page = await browser.newPage();
  page.sent = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/') || u.pathname.startsWith('/ajax/')) {
      page.sent.push({ method: r.method(), path: u.pathname, search: u.search, body: r.postData() });
    }
  });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  return page;
}

async function open(page, path) {
  await page.goto(pm.url + path, { waitUntil: 'load' });
  await page.locator('[data-test-brand]').waitFor();
  await page.locator('.pm-loading, [data-test-loading]').waitFor({ state: 'detached' }).catch(() => {});
}

async function shot(page, name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  const text = await page.locator('body').innerText();
  assert.doesNotMatch(text, /Missing translation/, `${name} shows a missing translation`);
}

async function toast(page, text) {
  await page.locator('[data-test-toast]', { hasText: text }).first().waitFor();
}

// Types into a partner search and chooses the suggestion whose text starts
// with `hostid` followed by "/".
async function choose(page, selector, typed, hostid) {
  const input = page.locator(selector);
  await input.fill('');
  await input.pressSequentially(typed, { delay: 40 });
  const menu = page.locator('.twitter-typeahead', { has: page.locator(selector) });
  const suggestion = menu.locator('.tt-suggestion', { hasText: `${hostid}/ ` }).first();
  await suggestion.waitFor();
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname.match(/^\/api\/partners\/\d+$/));
  await suggestion.click();
  await answered;
}

const flowRow = (name) => JSON.parse(pm.sql(`SELECT row_to_json(f) FROM flows f WHERE name = '${name}'`) || 'null');

test('a new flow through the form: defaults, file watcher by origin, one panel per destination, rules stored', async () => {
  const page = await adminPage();
  await open(page, '/infra/flows');
  await page.locator('[data-test-add]').click();
  await page.waitForURL('**/infra/flows/new');
  await page.locator('[data-test-flow-form]').waitFor();
  await page.locator('#field_name').fill('paie_vers_banque');
  await page.locator('#field_description').fill('Fichiers de paie\nchaque nuit');
  await page.locator('#field_template').selectOption({ label: 'default' });

  // The search sends the typed text in the three filters, joined by OR.
  await choose(page, '#field_origin', 'gwa', 'GWA');
  const search = page.sent.filter((r) => r.path === '/api/partners' && r.search.includes('clause=or')).at(-1);
  const query = new URLSearchParams(search.search);
  assert.deepEqual([query.get('hostid'), query.get('hostidssl'), query.get("additional_data->>'appName'")], ['gwa', 'gwa', 'gwa']);
  await page.locator('[data-test-tab="filewatcher"]').click();
  assert.equal(await page.locator('#field_filewatcher').isDisabled(), false, 'a gateway can watch files');
  await page.locator('#field_filewatcher').check();
  await page.locator('[data-test-tab="general"]').click();
  await choose(page, '#field_origin', 'cli', 'CLIA');
  await page.locator('[data-test-tab="filewatcher"]').click();
  assert.equal(await page.locator('#field_filewatcher').isDisabled(), true, 'a Q37 client cannot');
  assert.equal(await page.locator('#field_filewatcher').isChecked(), false, 'and the box is unchecked');
  await page.locator('[data-test-tab="general"]').click();
  // The application name is searched too.
  await choose(page, '#field_origin', 'pai', 'SRVA');
  assert.equal(await page.locator('#field_origin').inputValue(), 'SRVA');

  await choose(page, '#field_destination', 'srvb', 'SRVB');
  await choose(page, '#field_destination', 'SRVB', 'SRVB');
  assert.deepEqual(await page.locator('[data-test-destination-title]').allInnerTexts(), ['banque - SRVB (prod)'], 'one panel');
  await shot(page, 'flows-new-general-fr');

  const mark = page.sent.length;
  await page.locator('[data-test-save]').click();
  await page.waitForURL('**/infra/flows');
  await page.locator('[data-test-flow-row]').first().waitFor();
  const post = page.sent.slice(mark).find((r) => r.method === 'POST' && r.path === '/api/flows');
  const sent = JSON.parse(post.body).flow;
  assert.equal(sent.active, true);
  assert.equal(sent.filewatcher, false);
  assert.deepEqual(sent.filewatcherParams, { tls: false, recursive: false, async: true, regex: '.*' });
  assert.deepEqual(sent.params, { hash_algo: 'SHA256' }, 'the default although the tab was never opened');
  assert.deepEqual(sent.destinations, [net.srvB]);
  assert.equal(sent.origin, net.srvA);

  const stored = flowRow('paie_vers_banque');
  assert.equal(stored.active, true);
  assert.deepEqual(stored.params, { hash_algo: 'SHA256' });
  assert.equal(stored.description, 'Fichiers de paie\nchaque nuit');
  const rules = Number(pm.sql(`SELECT count(*) FROM rules WHERE flow_id = ${stored.id}`));
  assert.ok(rules >= 1, `the flow's rules are stored (${rules})`);
  const row = page.locator(`[data-test-flow-row="${stored.id}"]`);
  assert.deepEqual(
    await Promise.all(['origin', 'destinations', 'template', 'hash'].map((c) => row.locator(`[data-test-cell="${c}"]`).innerText())),
    ['SRVA (paie)', 'SRVB (banque)', 'default', 'SHA256'],
  );
  net.flow = stored.id;
  await page.close();
});

test('the view regenerates the rules; a template that cannot make them shows the server text', async () => {
  const page = await adminPage();
  pm.sql(`DELETE FROM rules WHERE flow_id = ${net.flow}`);
  await open(page, `/infra/flows/${net.flow}`);
  await page.locator('[data-test-flow-view]').waitFor();
  assert.equal(await page.locator('[data-test-value="origin"]').innerText(), 'SRVA');
  await page.locator('[data-test-regenerate]').click();
  await toast(page, 'Les règles ont correctement été régénérées');
  assert.ok(Number(pm.sql(`SELECT count(*) FROM rules WHERE flow_id = ${net.flow}`)) >= 1, 'rules made again');

  // Another flow, on the template that has no rule for its hop.
  await open(page, '/infra/flows/new');
  await page.locator('#field_name').fill('sans_regle');
  await page.locator('#field_template').selectOption({ label: 'jamais' });
  await choose(page, '#field_origin', 'cli', 'CLIA');
  await choose(page, '#field_destination', 'srva', 'SRVA');
  const answer = page.waitForResponse((r) => r.request().method() === 'POST' && new URL(r.url()).pathname === '/api/flows');
  await page.locator('[data-test-save]').click();
  assert.equal((await answer).status(), 412);
  await toast(page, 'Template Execution error');
  const text = await page.locator('[data-test-toast="danger"]').first().innerText();
  assert.match(text, /No rule match/);
  assert.ok(page.url().endsWith('/infra/flows/new'), 'the form stays');
  assert.equal(flowRow('sans_regle'), null, 'nothing stored');
  await page.close();
});

test('switching: off and on from the list; with its route gone switching on is refused', async () => {
  const page = await adminPage();
  await open(page, '/infra/flows');
  const row = page.locator(`[data-test-flow-row="${net.flow}"]`);
  await row.locator('[data-test-switch]').click();
  await toast(page, 'Le flux a été correctement désactivé');
  await page.waitForFunction((id) => document.querySelector(`[data-test-flow-row="${id}"]`).classList.contains('active'), net.flow);
  assert.equal(flowRow('paie_vers_banque').active, false);
  assert.equal(Number(pm.sql(`SELECT count(*) FROM rules WHERE flow_id = ${net.flow}`)), 0, 'no rules while off');

  const gone = await api(`/api/links/${net.link}`, { method: 'DELETE' });
  assert.equal(gone.status, 204, gone.text);
  await page.locator('[data-test-toast]').first().waitFor({ state: 'detached' });
  const put = page.waitForResponse((r) => r.request().method() === 'PUT');
  await row.locator('[data-test-switch]').click();
  assert.equal((await put).status(), 400);
  await toast(page, "La propriété n'a pas pu être modifiée, veuillez vérifier les routes");
  assert.equal(await row.getAttribute('class'), 'active', 'the row stays inactive');
  assert.equal(await row.locator('[data-test-switch]').getAttribute('title'), 'Activer');
  assert.equal(flowRow('paie_vers_banque').active, false);
  await shot(page, 'flows-list-refused-fr');
  await page.close();
});

test('Annuler on a form opened as the first page of a tab leads to the list', async () => {
  const page = await adminPage();
  await open(page, '/infra/flows/new');
  await page.locator('[data-test-flow-form]').waitFor();
  await page.locator('[data-test-cancel]').click();
  await page.waitForURL('**/infra/flows');
  await page.locator('[data-test-flow-list]').waitFor();
  await page.close();
});

test('every flow screen and tab in both languages, without a missing translation', async () => {
  for (const [language, suffix] of [
    ['fr-fr', 'fr'],
    ['en-us', 'en'],
  ]) {
    const page = await adminPage(language);
    await open(page, '/infra/flows');
    await page.locator('[data-test-flow-row]').first().waitFor();
    await shot(page, `flows-list-${suffix}`);
    for (const [path, name] of [
      ['/infra/flows/new', 'new'],
      [`/infra/flows/${net.flow}/edit`, 'edit'],
    ]) {
      await open(page, path);
      await page.locator('[data-test-flow-form]').waitFor();
      for (const tab of ['general', 'filewatcher', 'parameters']) {
        await page.locator(`[data-test-tab="${tab}"]`).click();
        await shot(page, `flows-${name}-${tab}-${suffix}`);
      }
    }
    // The partner search with its suggestions open.
    await open(page, '/infra/flows/new');
    await page.locator('#field_origin').pressSequentially('srv', { delay: 40 });
    await page.locator('.tt-suggestion').first().waitFor();
    await shot(page, `flows-new-search-${suffix}`);
    // The form with a refused save: the alert and the messages.
    await open(page, '/infra/flows/new');
    await page.locator('[data-test-save]').click();
    await page.locator('[data-test-form-alert]').waitFor();
    await shot(page, `flows-new-errors-${suffix}`);
    await open(page, `/infra/flows/${net.flow}`);
    await page.locator('[data-test-flow-view]').waitFor();
    await shot(page, `flows-view-general-${suffix}`);
    await page.locator('[data-test-tab="parameters"]').click();
    await shot(page, `flows-view-parameters-${suffix}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('10,000 flows: the first page within 2 s, filter typing and paging without a long task over 200 ms', async () => {
  pm.sql(`INSERT INTO flows (name, active, origin_id, description, template, params, filewatcher, filewatcher_params)
    SELECT 'lot_' || lpad(g::text, 5, '0'), g % 3 <> 0, ${net.srvA}, 'flux de masse ' || g, 1,
           json_build_object('hash_algo', CASE WHEN g % 2 = 0 THEN 'MD5' ELSE 'SHA256' END), false,
           '{"tls":false,"recursive":false,"async":true,"regex":".*"}'
    FROM generate_series(1, 10000) g`);
  pm.sql(`INSERT INTO flow_dest (flow_id, partner_id) SELECT id, ${net.srvB} FROM flows WHERE name LIKE 'lot\\_%'`);
  const page = await adminPage();
  await open(page, '/');
  // The first page from the address, the whole client started: at most
  // three tries, as the suite's other tests load the machine; each is
  // printed beside the console's answer time, its floor.
  const tries = [];
  for (let i = 0; i < 3 && !tries.some((t) => t.ms < 2000); i++) {
    const started = Date.now();
    await page.goto(pm.url + '/infra/flows');
    await page.locator('[data-test-flow-row]').first().waitFor({ timeout: 20000 });
    const ms = Date.now() - started;
    const answer = await page.evaluate(() => {
      const e = performance.getEntriesByType('resource').filter((r) => new URL(r.name).pathname === '/api/flows').at(-1);
      return e ? { ms: Math.round(e.responseEnd - e.startTime), bytes: e.transferSize } : null;
    });
    tries.push({ ms, answer: answer?.ms, bytes: answer?.bytes });
  }
  console.log(`10,000 flows: first page after ${tries.map((t) => `${t.ms} ms (GET /api/flows ${t.answer} ms, ${t.bytes} bytes)`).join('; ')}`);
  assert.equal(await page.locator('[data-test-page-count]').innerText(), String(Math.ceil(10001 / 15)));
  assert.ok(tries.some((t) => t.ms < 2000), `first page after ${tries.map((t) => t.ms)} ms`);

  await page.evaluate(() => {
    window.pmLongTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.pmLongTasks.push(Math.round(e.duration));
    }).observe({ type: 'longtask' });
  });
  const filter = page.locator('[data-test-filter]');
  await filter.pressSequentially('lot_00999', { delay: 60 });
  await page.waitForFunction(() => document.querySelectorAll('[data-test-flow-row]').length === 1);
  await filter.fill('');
  await filter.pressSequentially('md5', { delay: 60 });
  await page.waitForFunction(() => document.querySelector('[data-test-page-count]').textContent.trim() === String(Math.ceil(5000 / 15)));
  for (let i = 0; i < 5; i++) await page.locator('[data-test-page-next]').click();
  await page.locator('[data-test-page-input]').fill('300');
  await page.locator('[data-test-page-input]').press('Tab');
  await page.waitForTimeout(300);
  const longTasks = await page.evaluate(() => window.pmLongTasks);
  console.log(`10,000 flows: long tasks while filtering and paging: ${JSON.stringify(longTasks)} ms`);
  assert.ok(longTasks.every((d) => d <= 200), `long tasks ${longTasks}`);
  await page.close();
});
