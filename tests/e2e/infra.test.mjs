// The site, route and partner screens against the running console and a
// real PostgreSQL, in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, screenshotPath } from './console.mjs';
import { Operator, PORTS } from './operator.mjs';

let op;
let pm;
let admin;

before(async () => {
  op = await Operator.start('infra');
  pm = op.pm;
  admin = op.admin;
});
after(async () => {
  for (const browser of browsers.values()) await browser.close();
  await op?.stop();
});

const api = (path, options) => op.api(path, options);

// A partner made through the API, with the ports the forms start from;
// gives its id.
async function createPartner(fields) {
  const r = await api('/api/partners', { method: 'POST', json: { partner: { ...PORTS, additionalData: {}, ...fields } } });
  assert.equal(r.status, 201, r.text);
  return r.json.partner.id;
}

// A user holding exactly `rights` ([action, target] pairs) and its cookie.
const userWith = (rights) => op.userWith(rights);

// A page of the user whose session is `cookie`, speaking `language`. Each
// user has a browser of its own: one profile holds one session cookie.
const browsers = new Map();
async function pageFor(cookie = admin, language = 'fr-fr') {
  const session = Buffer.from(cookie, 'hex').toString().match(/session_id=([0-9a-f]+)/)[1];
  pm.sql(`UPDATE users SET language='${language}' WHERE id = (SELECT user_id FROM sessions WHERE session_id = '${session}')`);
  let browser = browsers.get(cookie);
  if (!browser) {
    browser = await launchBrowser();
    await browser.addCookies([{ name: 'pmid', value: cookie, url: pm.url }]);
    browsers.set(cookie, browser);
  }
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.requests = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/api/') || new URL(r.url()).pathname.startsWith('/ajax/')) {
      page.requests.push({ method: r.method(), path: new URL(r.url()).pathname, search: new URL(r.url()).search, body: r.postData() });
    }
  });
  page.answers = [];
  page.statuses = [];
  page.on('response', async (r) => {
    if (r.request().method() !== 'GET') page.statuses.push(`${r.request().method()} ${new URL(r.url()).pathname} ${r.status()}`);
    if (new URL(r.url()).pathname.startsWith('/api/')) page.answers.push(await r.text().catch(() => ''));
  });
  return page;
}

async function open(page, path) {
  await page.goto(pm.url + path);
  await page.locator('[data-test-heading]').first().waitFor();
  await page.waitForLoadState('networkidle');
}

const shot = async (page, name) => {
  assert.equal(await page.getByText('Missing translation').count(), 0, `${name}: no missing translation`);
  await page.screenshot({ path: screenshotPath(name), fullPage: true });
};

function siteRow(name, extra = '') {
  return Number(pm.sql(`INSERT INTO sites (name, description${extra ? ', ' + extra.split('=')[0] : ''}) VALUES ('${name}', 'desc of ${name}'${extra ? ', ' + extra.split('=')[1] : ''}) RETURNING id`));
}

test('only (view, partner): /infra lands on the partner list with one sidebar entry', async () => {
  const page = await pageFor(await userWith([['view', 'partner']]));
  await page.goto(pm.url + '/infra');
  await page.waitForURL('**/infra/partners');
  await page.locator('[data-test-partner-list]').waitFor();
  assert.equal(await page.locator('[data-test-sidebar-entry]').count(), 1);
  assert.equal(await page.locator('[data-test-add]').count(), 0);
  assert.equal(await page.locator('[data-test-regenerate-all]').count(), 1);
  await page.close();
});

test('sites: create, edit an autosync one, point-to-point sends null, proxy rules and refusal, sort by proxy', async () => {
  const a = siteRow('Alpha');
  pm.sql(`UPDATE sites SET has_http_proxy=true, http_proxy='https://zeta.example:8080' WHERE id=${a}`);
  const b = siteRow('Beta');
  pm.sql(`UPDATE sites SET has_http_proxy=true, http_proxy='https://aaa.example:8080', autosync=true WHERE id=${b}`);
  const gwId = await createPartner({ type: 'q37', hostid: 'GWB', hostidssl: 'GWB-ssl', ip: '10.0.0.2', password: 'pw-gw-b', isClient: false, isServer: true, site: b });

  for (const [language, suffix] of [['fr-fr', 'fr'], ['en-us', 'en']]) {
    const page = await pageFor(admin, language);
    await open(page, '/infra/sites');
    await shot(page, `sites-list-${suffix}`);
    await open(page, '/infra/sites/new');
    await shot(page, `sites-new-${suffix}`);
    await open(page, `/infra/sites/${b}`);
    await shot(page, `sites-view-${suffix}`);
    await page.click('[data-test-description-edit]');
    await shot(page, `sites-view-description-${suffix}`);
    await page.click('[data-test-description-cancel]');
    await open(page, `/infra/sites/${b}/edit`);
    await shot(page, `sites-edit-${suffix}`);
    await page.close();
  }

  const page = await pageFor();
  await open(page, '/infra/sites');
  await page.click('[data-test-sort-header="HTTPProxy"]');
  const names = await page.locator('[data-test-cell="name"]').allInnerTexts();
  assert.ok(names.indexOf('Beta') < names.indexOf('Alpha'), `by proxy URL: ${names}`);

  await page.click('[data-test-add]');
  await page.fill('#field_name', 'Gamma <b>x</b>');
  await page.fill('#field_description', 'first\nsecond');
  await page.click('[data-test-save]');
  await page.waitForURL('**/infra/sites');
  await page.fill('[data-test-filter]', 'gamma');
  assert.deepEqual(await page.locator('[data-test-cell="name"]').allInnerTexts(), ['Gamma <b>x</b>']);

  await open(page, `/infra/sites/${b}/edit`);
  assert.equal(await page.locator('[data-test-static-name]').innerText(), 'Beta');
  const gwRequest = page.requests.find((r) => r.path === '/api/partners');
  assert.deepEqual(Object.fromEntries(new URLSearchParams(gwRequest.search)), { type: 'q37', is_server: 'true', site: String(b) });
  await page.click('[data-test-radio="intPtp-false"]');
  await page.selectOption('#field_intGateway', { label: 'GWB' });
  await page.click('[data-test-radio="intPtp-true"]');
  await page.fill('#field_description', 'changed');
  await page.click('#field_hasHTTPProxy'); // off
  await page.click('#field_hasHTTPProxy'); // on again
  await page.fill('#field_HTTPProxy', '');
  await page.click('[data-test-save]');
  assert.ok(page.url().endsWith(`/infra/sites/${b}/edit`), 'an empty proxy URL blocks the submit');
  assert.equal(page.requests.filter((r) => r.method === 'PUT').length, 0);
  await page.fill('#field_HTTPProxy', 'https://proxy.example');
  await page.click('[data-test-save]');
  await page.locator('[data-test-field="HTTPProxy"] [data-test-field-errors]').filter({ hasText: 'Le port doit être renseigné' }).waitFor();
  await page.fill('#field_HTTPProxy', 'https://proxy.example:3128');
  await page.click('[data-test-save]');
  await page.waitForURL(`**/infra/sites/${b}`);
  const puts = page.requests.filter((r) => r.method === 'PUT' && r.path === `/api/sites/${b}`);
  assert.equal(puts.length, 2, 'the refused save, then the stored one');
  const sent = JSON.parse(puts.at(-1).body).site;
  assert.equal(sent.intPtp, true);
  assert.equal(sent.intGateway, null, 'a point-to-point access sends no gateway');
  const stored = (await api(`/api/sites/${b}`)).json.site;
  assert.equal(stored.name, 'Beta');
  assert.equal(stored.description, 'changed');
  assert.equal(stored.intPtp, true);
  assert.equal(stored.intGateway, null);
  assert.equal(stored.HTTPProxy, 'https://proxy.example:3128');
  assert.ok(gwId);
  assert.deepEqual(page.errors, []);
  await page.close();
});

async function flowBetween(name, origin, destination) {
  const r = await api('/api/flows', { method: 'POST', json: { flow: { name, origin, destinations: [destination], template: 1, active: true, params: {}, filewatcher: false, filewatcherParams: {} } } });
  assert.equal(r.status, 201, r.text);
  return r.json.flow.id;
}

test('routes: the edit form, a deletion without flows, one with two flows, a refused deactivation', async () => {
  const s1 = siteRow('R-one');
  const s2 = siteRow('R-two');
  const s3 = siteRow('R-three');
  const mk = async (hostid, site) => {
    return createPartner({ type: 'q37', hostid, hostidssl: `${hostid}-ssl`, ip: '10.1.0.1', password: 'pw', isClient: true, isServer: true, site });
  };
  const p1 = await mk('RP1', s1);
  const p2 = await mk('RP2', s2);
  const link = async (a, b) => (await api('/api/links', { method: 'POST', json: { link: { site1: a, site2: b, connection: 0 } } })).json.link.id;
  const used = await link(s1, s2);
  const unused = await link(s1, s3);
  const f1 = await flowBetween('flow-a', p1, p2);
  const f2 = await flowBetween('flow-b', p2, p1);

  for (const [language, suffix] of [['fr-fr', 'fr'], ['en-us', 'en']]) {
    const page = await pageFor(admin, language);
    await open(page, '/infra/links');
    await shot(page, `links-list-${suffix}`);
    await open(page, '/infra/links/new');
    await shot(page, `links-new-${suffix}`);
    await open(page, `/infra/links/${used}/edit`);
    await shot(page, `links-edit-${suffix}`);
    await open(page, '/infra/links');
    await page.click(`[data-test-link-row="${used}"] [data-test-delete]`);
    await page.locator('[data-test-flow]').nth(1).waitFor();
    await shot(page, `links-delete-flows-${suffix}`);
    await page.click('.modal.in .btn-default');
    await page.locator('.modal.in').waitFor({ state: 'detached' });
    await page.click(`[data-test-link-row="${unused}"] [data-test-delete]`);
    await page.locator('[data-test-none]').waitFor();
    await shot(page, `links-delete-${suffix}`);
    await page.click('.modal.in .btn-default');
    await page.locator('.modal.in').waitFor({ state: 'detached' });
    assert.equal(page.requests.filter((r) => r.method !== 'GET').length, 0, 'a cancelled deletion sends nothing');
    await page.close();
  }

  const page = await pageFor();
  await open(page, `/infra/links/${used}/edit`);
  assert.equal(await page.locator('#field_site1').isDisabled(), true);
  assert.equal(await page.locator('#field_site2').isDisabled(), true);
  assert.equal((await page.locator('[data-test-save]').innerText()).trim(), 'Ajouter');

  await open(page, '/infra/links');
  await page.fill('[data-test-filter]', 'R-three');
  await page.click(`[data-test-link-row="${unused}"] [data-test-delete]`);
  await page.locator('[data-test-delete-count]').filter({ hasText: "Aucun flux n'est impacté" }).waitFor();
  assert.deepEqual(await page.locator('[data-test-delete-flows] li').allInnerTexts(), ['aucun']);
  await page.click('.modal-footer .btn-primary');
  await page.locator(`[data-test-link-row="${unused}"]`).waitFor({ state: 'detached' });
  assert.equal(page.requests.filter((r) => r.method === 'DELETE').length, 1);
  assert.equal(page.requests.filter((r) => r.method === 'PUT').length, 0);

  // Refused: (delete, route) without (edit, flow).
  const limited = await pageFor(await userWith([['view', 'route'], ['delete', 'route'], ['view', 'site'], ['view', 'flow']]));
  await open(limited, '/infra/links');
  await limited.click(`[data-test-link-row="${used}"] [data-test-delete]`);
  await limited.locator('[data-test-flow]').nth(1).waitFor();
  await limited.click('.modal-footer .btn-primary');
  await limited.locator('[data-test-toast]', { hasText: "La propriété n'a pas pu être modifiée, veuillez vérifier les routes" }).waitFor();
  await limited.waitForURL('**/forbidden');
  await limited.locator('[data-test-forbidden]').waitFor();
  assert.deepEqual(limited.statuses.filter((s) => s.startsWith('PUT')).sort(), [`PUT /api/flows/${f1} 403`, `PUT /api/flows/${f2} 403`]);
  assert.equal(limited.requests.filter((r) => r.method === 'DELETE').length, 0, 'the route stays');
  await open(limited, '/infra/links');
  assert.equal(await limited.locator(`[data-test-link-row="${used}"]`).count(), 1, 'the route stays listed');
  assert.equal((await api(`/api/links/${used}`)).status, 200);
  assert.equal((await api(`/api/flows/${f1}`)).json.flow.active, true);
  await limited.close();

  await open(page, '/infra/links');
  await page.click(`[data-test-link-row="${used}"] [data-test-delete]`);
  await page.locator('[data-test-flow]').nth(1).waitFor();
  assert.equal(await page.locator('[data-test-delete-count]').innerText(), 'Les 2 flux suivants sont impactés et seront désactivés :');
  assert.deepEqual((await page.locator('[data-test-flow]').allInnerTexts()).sort(), ['flow-a', 'flow-b']);
  const deleted = page.waitForResponse((r) => r.request().method() === 'DELETE');
  await page.click('.modal-footer .btn-primary');
  assert.equal((await deleted).url(), `${pm.url}/api/links/${used}`);
  await page.locator(`[data-test-link-row="${used}"]`).waitFor({ state: 'detached' });
  // Both flows were answered before the route went.
  assert.deepEqual(page.statuses.slice(-3).slice(0, 2).sort(), [`PUT /api/flows/${f1} 204`, `PUT /api/flows/${f2} 204`]);
  assert.equal((await api(`/api/flows/${f1}`)).json.flow.active, false);
  assert.equal((await api(`/api/flows/${f2}`)).json.flow.active, false);
  assert.equal((await api(`/api/links/${used}`)).status, 404);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('routes: a deletion refused with 403 (the right removed meanwhile) shows the refusal page; the route stays', async () => {
  const a = siteRow('F-one');
  const b = siteRow('F-two');
  const link = (await api('/api/links', { method: 'POST', json: { link: { site1: a, site2: b, connection: 0 } } })).json.link.id;
  const cookie = await userWith([['view', 'route'], ['delete', 'route'], ['view', 'site']]);
  const page = await pageFor(cookie);
  await open(page, '/infra/links');
  const row = page.locator(`[data-test-link-row="${link}"]`);
  await page.fill('[data-test-filter]', 'F-one');
  await row.waitFor();

  op.revoke(op.group(cookie), 'delete', 'route');
  const check = page.waitForResponse((r) => new URL(r.url()).pathname === `/api/links/checkDelete/${link}`);
  await row.locator('[data-test-delete]').click();
  assert.equal((await check).status(), 403);
  await page.locator('[data-test-none]').waitFor();
  assert.equal(await page.locator('[data-test-delete-count]').innerText(), "Aucun flux n'est impacté", 'a refused check lists no flow');
  await page.click('.modal-footer .btn-primary');
  await page.waitForURL('**/forbidden');
  await page.locator('[data-test-forbidden]').waitFor();
  assert.deepEqual(page.statuses, [`DELETE /api/links/${link} 403`]);
  assert.equal(await page.locator('[data-test-toast]').count(), 0, 'the refusal page alone tells it');
  assert.equal((await api(`/api/links/${link}`)).status, 200, 'the route is still stored');
  await shot(page, 'links-delete-refused-fr');

  await page.goBack();
  await page.waitForURL('**/infra/links');
  await page.fill('[data-test-filter]', 'F-one');
  await row.waitFor();
  assert.deepEqual(page.errors, []);
  await page.close();
});

// Every secret the forms below send: none may come back in an answer or
// stand in a page.
const SECRETS = ['auto-secret', 'q37-secret', 'gwftp-secret', 'ftp-client-secret', 'ftp-server-secret', 'gwsftp-secret', 'sftp-secret', 'PRIVATE KEY BODY'];

const pemFile = (name, text) => ({ name, mimeType: 'application/x-pem-file', buffer: Buffer.from(text) });

// One new partner of each type, in the order they depend on one another
// (the SFTP partner goes through the SFTP gateway made before it): what the
// form is given, then what the POST must carry.
const PARTNER_CASES = [
  {
    type: 'q37',
    label: 'Plovo Q37',
    async fill(page) {
      await page.check('[data-test-role="client"]');
      await page.check('[data-test-role="server"]');
      await page.fill('#field_hostid', 'Q37-one');
      await page.fill('#field_hostidssl', 'Q37-one-ssl');
      await page.fill('#field_ip', '10.7.0.1');
      await page.fill('#field_password', 'q37-secret');
      await page.fill('#field_host', 'host-one');
      await page.fill('#field_portQ37Rest', '9088');
    },
    sent: { type: 'q37', hostid: 'Q37-one', hostidssl: 'Q37-one-ssl', ip: '10.7.0.1', password: 'q37-secret', isClient: true, isServer: true, portQ37: 6666, portQ37Ssl: 6667, portQ37Monitoring: 8066, portQ37Admin: 8067, portQ37Rest: 9088 },
    data: { hostName: 'host-one', appName: 'free-app', env: 'prod' },
  },
  {
    type: 'gwftp',
    label: 'Plovo Gateway FTP',
    async fill(page) {
      assert.equal(await page.locator('[data-test-role="client"]').isChecked(), true);
      assert.equal(await page.locator('[data-test-role="server"]').isDisabled(), true);
      await page.fill('#field_hostid', 'GWFTP2');
      await page.fill('#field_hostidssl', 'GWFTP2-ssl');
      await page.fill('#field_ip', '10.7.0.2');
      await page.fill('#field_password', 'gwftp-secret');
    },
    sent: { type: 'gwftp', hostid: 'GWFTP2', isClient: true, isServer: true, password: 'gwftp-secret', portQ37: 6666, portGwftp: 6621, portGwftpMonitoring: 8068, portGwftpAdmin: 8069, portGwftpPassiveMin: 30000, portGwftpPassiveMax: 40000 },
  },
  {
    type: 'ftp',
    label: 'FTP',
    async fill(page) {
      const mark = page.requests.length;
      await page.fill('#field_hostid', '1abc');
      await page.click('[data-test-save]');
      assert.equal(await page.locator('#field_hostid:invalid').count(), 1);
      assert.equal(page.requests.slice(mark).filter((r) => r.method === 'POST').length, 0, '"1abc" blocks the submit');
      await page.fill('#field_hostid', 'ftp-one_1');
      await page.selectOption('#field_gwftp', { label: 'GWFTP1' });
      await page.check('#field_is_client');
      await page.fill('#field_ftp_client_username', 'cuser');
      await page.fill('#field_ftp_client_password', 'ftp-client-secret');
      await page.check('#field_is_server');
      assert.equal(await page.inputValue('#field_ftp_server_port'), '21');
      assert.equal(await page.inputValue('#field_ftp_server_directory'), '/');
      await page.fill('#field_ip', '10.7.0.3');
      await page.fill('#field_ftp_server_username', 'suser');
      await page.fill('#field_ftp_server_password', 'ftp-server-secret');
    },
    sent: { type: 'ftp', hostid: 'ftp-one_1', isClient: true, isServer: true, ftpClientUsername: 'cuser', ftpClientPassword: 'ftp-client-secret', ftpServerUsername: 'suser', ftpServerPassword: 'ftp-server-secret', ftpServerPort: 21, ftpServerDirectory: '/', ftpServerSecure: 'no', ftpServerMode: 'auto', ip: '10.7.0.3' },
  },
  {
    type: 'gwsftp',
    label: 'Gateway SFTP',
    async fill(page) {
      assert.equal(await page.locator('[data-test-role="client"]').isChecked(), true);
      assert.equal(await page.locator('[data-test-role="server"]').isChecked(), true);
      assert.equal(await page.locator('[data-test-role="server"]').isDisabled(), true);
      for (const [field, port] of [['portQ37', '6666'], ['portQ37Ssl', '6667'], ['portQ37Monitoring', '8066'], ['portQ37Admin', '8067'], ['portQ37Rest', '8088']]) {
        assert.equal(await page.inputValue(`#field_${field}`), port, field);
      }
      await page.fill('#field_hostid', 'GWSFTP1');
      await page.fill('#field_hostidssl', 'GWSFTP1-ssl');
      await page.fill('#field_ip', '10.7.0.4');
      await page.fill('#field_password', 'gwsftp-secret');
      await page.setInputFiles('#field_public-key', pemFile('pub.pem', 'PUBLIC KEY BODY'));
      await page.setInputFiles('#field_private-key', pemFile('key.pem', 'PRIVATE KEY BODY'));
    },
    sent: { type: 'gwsftp', hostid: 'GWSFTP1', isClient: true, isServer: true, password: 'gwsftp-secret', gwsftpPort: 6622, gwsftpPublicKey: 'PUBLIC KEY BODY', gwsftpPrivateKey: 'PRIVATE KEY BODY' },
  },
  {
    type: 'sftp',
    label: 'SFTP',
    async fill(page) {
      await page.selectOption('#field_gateway', { label: 'GWSFTP1' });
      await page.check('[data-test-role="client"]');
      await page.check('[data-test-role="server"]');
      await page.fill('#field_hostid', 'sftp-one');
      await page.fill('#field_sftpUsername', 'sftp-user');
      await page.selectOption('#field_sftpAuthent', { label: 'Mot de passe et Certificat' });
      await page.fill('#field_sftpPassword', 'sftp-secret');
      await page.setInputFiles('#field_public-key', pemFile('sftp.pem', 'SFTP PUBLIC KEY'));
      await page.fill('#field_ip', '10.7.0.5');
      await page.fill('#field_sftpServerPort', '2222');
    },
    sent: { type: 'sftp', hostid: 'sftp-one', isClient: true, isServer: true, sftpUsername: 'sftp-user', sftpAuthent: 'password-certificate', sftpPassword: 'sftp-secret', sftpPublicKey: 'SFTP PUBLIC KEY', ip: '10.7.0.5', sftpServerPort: 2222 },
  },
];

test('partners: one per type with its request, environments, suggestions, autosync, regenerations, no secret shown', async () => {
  const site = siteRow('P-site');
  // Twelve partners with applications, ten of them matching "suggested",
  // and environments with empty entries among them.
  for (let i = 0; i < 12; i++) {
    const app = i < 10 ? `suggested-app-${String(i).padStart(2, '0')}` : `other-app-${i}`;
    pm.sql(`INSERT INTO partners (type, hostid, hostidssl, ip, password, description, is_client, is_server, additional_data) VALUES ('q37', 'APP${i}', 'APP${i}-ssl', '10.2.0.${i}', '', '', true, false, '{"appName": "${app}", "env": "${i % 2 ? 'prod' : ''}"}')`);
  }
  await createPartner({ type: 'gwftp', hostid: 'GWFTP1', hostidssl: 'GWFTP1-ssl', ip: '10.3.0.1', password: 'gwftp-secret', isClient: true, isServer: true, site });
  const auto = await createPartner({ type: 'q37', hostid: 'AUTO1', hostidssl: 'AUTO1-ssl', ip: '10.4.0.1', password: 'auto-secret', isClient: true, isServer: true, description: 'synced', site });
  pm.sql(`UPDATE partners SET autosync = true WHERE id = ${auto}`);

  const page = await pageFor();
  await open(page, '/infra/partners/new');
  assert.deepEqual(await page.locator('#field_env option').allInnerTexts(), ['Aucun environnement', 'prod'], 'no empty environment');

  // Application suggestions: the ten that match, as text.
  await page.locator('#field_app').pressSequentially('suggested');
  await page.locator('.tt-menu .tt-suggestion').nth(9).waitFor();
  assert.equal(await page.locator('.tt-menu .tt-suggestion').count(), 10);
  await shot(page, 'partners-new-suggestions-fr');
  await page.locator('#field_app').press('Escape');

  const created = {};
  for (const c of PARTNER_CASES) {
    await open(page, '/infra/partners/new');
    await page.selectOption('#field_type', { label: c.label });
    await page.locator(`[data-test-block="${c.type}"]`).waitFor();
    if (c.data) {
      await page.selectOption('#field_site', { label: 'P-site' });
      await page.locator('#field_app').fill('free-app');
      await page.locator('#field_app').press('Escape');
      await page.selectOption('#field_env', { label: 'prod' });
    }
    await c.fill(page);
    await shot(page, `partners-new-${c.type}-fr`);
    const mark = page.requests.length;
    await page.click('[data-test-save]');
    await page.waitForURL(/\/infra\/partners\/\d+$/);
    await page.locator(`[data-test-details="${c.type}"]`).waitFor({ state: 'attached' });
    const posts = page.requests.slice(mark).filter((r) => r.method === 'POST' && r.path === '/api/partners');
    assert.equal(posts.length, 1, `${c.type}: one POST`);
    const sent = JSON.parse(posts[0].body).partner;
    for (const [key, value] of Object.entries(c.sent)) assert.deepEqual(sent[key], value, `${c.type}: ${key}`);
    for (const [key, value] of Object.entries(c.data ?? {})) assert.equal(sent.additionalData[key], value, `${c.type}: additionalData.${key}`);
    if (c.data) assert.equal(String(sent.site), String(site));
    created[c.type] = page.url().match(/(\d+)$/)[1];
    await shot(page, `partners-view-${c.type}-fr`);
    const stored = await api(`/api/partners/${created[c.type]}`);
    assert.equal(stored.status, 200);
    assert.equal(stored.json.partner.hostid, c.sent.hostid);
    for (const secret of SECRETS) assert.ok(!stored.text.includes(secret), `${c.type}: no ${secret} in its answer`);
  }
  const sftp = (await api(`/api/partners/${created.sftp}`)).json.partner;
  assert.equal(String(sftp.sftpGateway), created.gwsftp);

  // An existing Q37 partner: no password field.
  await open(page, `/infra/partners/${created.q37}/edit`);
  assert.equal(await page.locator('#field_hostid').inputValue(), 'Q37-one');
  assert.equal(await page.locator('#field_password').count(), 0);
  await shot(page, 'partners-edit-q37-fr');

  // Autosync: no Éditer on the view, a disabled edit in the list, an editable description.
  await open(page, `/infra/partners/${auto}`);
  assert.equal(await page.locator('[data-test-edit]').count(), 0);
  await page.click('[data-test-description-edit]');
  await page.fill('[data-test-description-input]', 'still editable');
  await shot(page, 'partners-view-description-fr');
  await page.click('[data-test-description-save]');
  await page.locator('[data-test-description-input]').waitFor({ state: 'detached' });
  assert.equal((await api(`/api/partners/${auto}`)).json.partner.description, 'still editable');

  // One partner's regeneration, then everyone's.
  await page.click('[data-test-regenerate]');
  await page.locator('.modal.in').waitFor();
  await shot(page, 'partners-regenerate-fr');
  await page.click('.modal.in .btn-primary');
  await page.locator('[data-test-toast]', { hasText: 'Les mots de passe ont été regénérés avec succès' }).waitFor();
  const one = page.requests.filter((r) => r.path === `/api/partners/${auto}/resetPassword`);
  assert.deepEqual(one.map((r) => [r.method, r.body]), [['PUT', 'id=password']]);

  await open(page, '/infra/partners');
  await page.fill('[data-test-filter]', 'AUTO1');
  assert.equal(await page.locator('[data-test-edit-disabled]').isDisabled(), true);
  await page.fill('[data-test-filter]', '');
  await page.click('[data-test-regenerate-all]');
  await page.locator('.modal.in').waitFor();
  await shot(page, 'partners-regenerate-all-fr');
  await page.click('.modal.in .btn-primary');
  await page.locator('[data-test-toast]', { hasText: 'Mise à jour des mots de passe effectuée avec succès' }).waitFor();
  assert.equal(page.requests.filter((r) => r.path === '/api/partners/resetPassword' && r.method === 'PUT').length, 1);
  await shot(page, 'partners-list-fr');

  const html = await page.content();
  for (const secret of SECRETS) {
    assert.ok(!html.includes(secret), `no ${secret} in the page`);
    assert.ok(!page.answers.some((a) => a.includes(secret)), `no ${secret} in any answer`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();

  // The same screens in English, each type's form and view.
  const en = await pageFor(admin, 'en-us');
  for (const [path, name] of [['/infra/partners', 'partners-list-en'], [`/infra/partners/${created.q37}/edit`, 'partners-edit-q37-en']]) {
    await open(en, path);
    await shot(en, name);
  }
  await open(en, '/infra/partners/new');
  await en.locator('#field_app').pressSequentially('suggested');
  await en.locator('.tt-menu .tt-suggestion').nth(9).waitFor();
  await shot(en, 'partners-new-suggestions-en');
  await open(en, `/infra/partners/${auto}`);
  await shot(en, 'partners-view-autosync-en');
  await en.click('[data-test-description-edit]');
  await shot(en, 'partners-view-description-en');
  await en.click('[data-test-description-cancel]');
  for (const c of PARTNER_CASES) {
    await open(en, '/infra/partners/new');
    await en.selectOption('#field_type', { label: c.label });
    await en.locator(`[data-test-block="${c.type}"]`).waitFor();
    if (c.type === 'sftp') await en.selectOption('#field_sftpAuthent', { label: 'Password and certificate' });
    await shot(en, `partners-new-${c.type}-en`);
    await open(en, `/infra/partners/${created[c.type]}`);
    await en.locator(`[data-test-details="${c.type}"]`).waitFor({ state: 'attached' });
    await shot(en, `partners-view-${c.type}-en`);
    assert.ok(!SECRETS.some((secret) => en.answers.some((a) => a.includes(secret))), 'no secret in the English answers');
  }
  await open(en, `/infra/partners/${auto}`);
  await en.click('[data-test-regenerate]');
  await en.locator('.modal.in').waitFor();
  await shot(en, 'partners-regenerate-en');
  await en.click('.modal.in .btn-default');
  await open(en, '/infra/partners');
  await en.click('[data-test-regenerate-all]');
  await en.locator('.modal.in').waitFor();
  await shot(en, 'partners-regenerate-all-en');
  assert.deepEqual(en.errors, []);
  await en.close();
});

// The longest tasks the page ran since the last call (PerformanceObserver
// 'longtask', installed before the client starts).
const LONG_TASKS = () => {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
};
async function longestTask(page) {
  const tasks = await page.evaluate(() => window.__longTasks.splice(0));
  return Math.max(0, ...tasks);
}

test('10,000 partners: the first page within 2 s, filtering and paging without a long task over 200 ms', async () => {
  pm.sql(`INSERT INTO partners (type, hostid, hostidssl, ip, password, is_client, is_server, description, additional_data)
          SELECT 'q37', 'BULK' || g, 'BULK' || g || '-ssl', '10.9.' || (g / 250) || '.' || (g % 250), '', true, g % 3 = 0, 'bulk partner ' || g, json_build_object('appName', 'app' || (g % 97), 'env', 'env' || (g % 5))
          FROM generate_series(1, 10000) g`);
  const count = Number(pm.sql('SELECT count(*) FROM partners'));

  // The server's part alone: the whole list read by a plain client.
  let started = Date.now();
  const answer = await api('/api/partners');
  const serverMs = Date.now() - started;
  assert.equal(answer.status, 200, answer.text);
  assert.equal(answer.json.partners.length, count);

  const page = await pageFor();
  await page.addInitScript(LONG_TASKS);
  await open(page, '/infra/sites');
  await longestTask(page);
  started = Date.now();
  await page.click('[data-test-sidebar-entry="infra.partners"]');
  await page.locator('[data-test-partner-row]').nth(14).waitFor();
  const firstPage = Date.now() - started;
  const loadTask = await longestTask(page);
  const fetchMs = await page.evaluate(() => {
    const e = performance.getEntriesByType('resource').filter((r) => new URL(r.name).pathname === '/api/partners').at(-1);
    return e ? e.responseEnd - e.startTime : -1;
  });
  const firstIds = answer.json.partners.map((p) => p.hostid).sort((a, b) => a.localeCompare(b)).slice(0, 15);
  assert.deepEqual(await page.locator('[data-test-cell="hostid"]').allInnerTexts(), firstIds, 'sorted by host id');

  await page.locator('[data-test-filter]').pressSequentially('bulk partner 12', { delay: 50 });
  await page.locator('[data-test-cell="description"]', { hasText: 'bulk partner 12' }).first().waitFor();
  const filterTask = await longestTask(page);
  assert.equal(await page.locator('[data-test-page-count]').innerText(), '8', '111 matches, 15 a page');
  for (const button of ['next', 'next', 'previous']) await page.click(`[data-test-page-${button}]`);
  assert.equal(await page.locator('[data-test-page-input]').inputValue(), '2');
  await page.fill('[data-test-filter]', '');
  for (let i = 0; i < 3; i++) await page.click('[data-test-page-next]');
  assert.equal(await page.locator('[data-test-page-input]').inputValue(), '4');
  await page.waitForTimeout(300);
  const pagingTask = await longestTask(page);
  console.log(
    `${count} partners: server answer ${serverMs} ms (${(answer.text.length / 1e6).toFixed(1)} MB); in the page: ` +
      `fetch ${fetchMs.toFixed(0)} ms, first page ${firstPage} ms, longest task while loading ${loadTask.toFixed(0)} ms, ` +
      `while filtering ${filterTask.toFixed(0)} ms, while paging ${pagingTask.toFixed(0)} ms`,
  );
  assert.ok(firstPage < 2000, `first page in ${firstPage} ms`);
  assert.ok(filterTask < 200, `longest task while filtering: ${filterTask} ms`);
  assert.ok(pagingTask < 200, `longest task while paging: ${pagingTask} ms`);
  assert.deepEqual(page.errors, []);
  await page.close();
});
