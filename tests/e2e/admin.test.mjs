// The administration screens against the running console and PostgreSQL, in
// Chromium: users, groups and rights, authentication sources, audit trail.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Console, launchBrowser, screenshotPath } from './console.mjs';

let pm;
let browser;
let page;
let keyDir;
// Every request the page sent to the console, as "METHOD /path?query".
const sent = [];

before(async () => {
  // The reader passwords of the sources are sealed with the DES key file.
  keyDir = mkdtempSync(join(process.env.PM_TEST_TMPDIR || '/tmp', 'e2e-key-'));
  const key = join(keyDir, 'des.key');
  writeFileSync(key, 'k3y-8byt', { mode: 0o644 });
  pm = await Console.start({ extraIni: `[q37]\nDesKey = ${key}\n` });
  pm.sql("UPDATE users SET language = 'fr-fr' WHERE login = 'admin'");
  browser = await launchBrowser();
  await browser.addCookies([{ name: 'pmid', value: pm.session(adminId()), url: pm.url }]);
  page = await browser.newPage();
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/api/') || u.pathname.startsWith('/ajax/')) {
      sent.push(`${r.method()} ${u.pathname}${u.search}`);
    }
  });
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
});
after(async () => {
  await browser?.close();
  await pm?.stop();
  if (keyDir) rmSync(keyDir, { recursive: true, force: true });
});

const adminId = () => Number(pm.sql("SELECT id FROM users WHERE login = 'admin'"));
const since = (mark) => sent.slice(mark);

async function visit(path) {
  await page.goto(pm.url + path, { waitUntil: 'load' });
  await page.locator('[data-test-brand]').waitFor();
}

async function shot(name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: screenshotPath(name), fullPage: true });
}

// The toasts shown, waiting for the one expected.
async function toastText(text) {
  await page.locator('[data-test-toast]', { hasText: text }).first().waitFor();
}

function usersOf(sql) {
  return pm.sql(sql).split('\n').filter(Boolean);
}

test('/admin with (access, administration) lands on the user list with the six entries', async () => {
  await visit('/admin');
  await page.waitForURL('**/admin/users');
  await page.locator('[data-test-user="admin"]').waitFor();
  const entries = await page.locator('[data-test-sidebar-entry]').allInnerTexts();
  for (const text of [
    'Utilisateurs',
    'Groupes et droits',
    "Sources d'authentification",
    'Audit',
    'Modèles de flux',
    'Paramètre de flux',
  ]) {
    assert.ok(entries.some((e) => e.trim() === text), `sidebar entry ${text} in ${entries}`);
  }
  const row = page.locator('[data-test-user="admin"] td');
  assert.deepEqual((await row.allInnerTexts()).slice(0, 5).map((s) => s.trim()), [
    'admin',
    'admin',
    'admin',
    'Internal DB',
    'administrateurs',
  ]);
});

test("deleting one's own account shows the alert and sends nothing", async () => {
  await visit('/admin/users');
  const mark = sent.length;
  await page.locator('[data-test-user="admin"] [data-test-delete]').click();
  const dialog = page.locator('.modal.in');
  await dialog.waitFor();
  assert.equal((await dialog.locator('.modal-title').innerText()).trim(), 'Action interdite');
  assert.match(await dialog.locator('.modal-body').innerText(), /Vous ne pouvez pas supprimer votre propre compte/);
  await shot('admin-users-own-account-fr');
  await dialog.locator('[data-test-modal-button]').click();
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(since(mark).filter((r) => r.startsWith('DELETE')), []);
  assert.doesNotMatch(pm.logText(), /'DELETE \/api\/users/);
});

test('a new user: generated password, groups once, 400 under its field, login with the password', async () => {
  pm.sql("INSERT INTO groups (name) VALUES ('ops'), ('dev')");
  await visit('/admin/users/new');
  const password = (await page.locator('[data-test-static="passwordGen"]').innerText()).trim();
  assert.match(password, /^[A-Za-z0-9]{10}$/);
  await page.locator('#field_login').fill('admin');
  await page.locator('#field_firstname').fill('Jeanne');
  await page.locator('#field_lastname').fill('Doe');
  for (const [typed, name] of [
    ['op', 'ops'],
    ['de', 'dev'],
    ['op', 'ops'],
  ]) {
    const search = page.locator('#user-group-search');
    await search.fill('');
    await search.pressSequentially(typed, { delay: 30 });
    await page.locator('.tt-suggestion', { hasText: name }).first().click();
    await page.locator(`[data-test-group="${name}"]`).waitFor();
  }
  assert.equal(await page.locator('[data-test-groups] tr').count(), 2, 'a group chosen twice is listed once');
  await shot('admin-users-new-fr');

  // The login is taken: its message under the login field only.
  await page.locator('[data-test-submit]').click();
  await page.locator('[data-test-field="login"].has-error').waitFor();
  assert.match(await page.locator('[data-test-field="login"] [data-test-field-errors]').innerText(), /Ce nom d'utilisateur est déjà utilisé/);
  assert.equal(await page.locator('.has-error').count(), 1);
  await shot('admin-users-new-error-fr');

  await page.locator('#field_login').fill('jdoe');
  const mark = sent.length;
  await page.locator('[data-test-submit]').click();
  await toastText("L'utilisateur a été créé avec succès");
  await page.waitForURL('**/admin/users');
  await page.locator('[data-test-user="jdoe"]').waitFor();
  assert.ok(since(mark).includes('POST /api/users'));
  assert.deepEqual(
    usersOf("SELECT g.name FROM user_groups ug JOIN groups g ON g.id = ug.group_id JOIN users u ON u.id = ug.user_id WHERE u.login = 'jdoe' ORDER BY 1"),
    ['dev', 'ops'],
  );
  const login = await fetch(pm.url + '/ajax/authenticate', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ login: 'jdoe', password }),
  });
  assert.equal(login.status, 200, 'the generated password logs the user in');
});

test('deleting another user asks, then deletes', async () => {
  await visit('/admin/users');
  await page.locator('[data-test-user="jdoe"] [data-test-delete]').click();
  const dialog = page.locator('.modal.in');
  await dialog.waitFor();
  assert.equal((await dialog.locator('.modal-title').innerText()).trim(), 'Confirmation de la suppression');
  assert.match(await dialog.locator('.modal-body').innerText(), /Voulez-vous supprimer cet utilisateur \(jdoe\) \?/);
  await shot('admin-users-delete-fr');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Supprimer' }).click();
  await toastText('Utilisateur supprimé');
  await page.locator('[data-test-user="jdoe"]').waitFor({ state: 'detached' });
  assert.equal(pm.sql("SELECT count(*) FROM users WHERE login = 'jdoe'"), '0');
});

test('sources: the reader password never shows; the built-in source cannot be changed', async () => {
  await visit('/admin/auth-sources/new');
  const fields = {
    name: 'Annuaire',
    address: '127.0.0.1',
    port: '3389',
    readUsername: 'cn=reader,dc=example,dc=org',
    readPassword: 'Reader-Secret-42',
    dn: 'ou=people,dc=example,dc=org',
    attributeLogin: 'uid',
    attributeFirstName: 'givenName',
    attributeLastName: 'sn',
  };
  for (const [name, value] of Object.entries(fields)) await page.locator(`#field_${name}`).fill(value);
  await shot('admin-auth-sources-new-fr');
  await page.locator('[data-test-submit]').click();
  await toastText('La source a été enregistrée');
  await page.waitForURL('**/admin/auth-sources');
  const id = pm.sql("SELECT id FROM ldaps WHERE name = 'Annuaire'");
  assert.match(id, /^\d+$/);

  assert.equal(await page.locator('[data-test-source="0"] [data-test-edit]').isDisabled(), true);
  assert.equal(await page.locator('[data-test-source="0"] [data-test-delete]').isDisabled(), true);
  assert.match(await page.locator(`[data-test-source="${id}"]`).innerText(), /127\.0\.0\.1:3389/);
  await shot('admin-auth-sources-fr');

  await page.locator(`[data-test-source="${id}"] [data-test-edit]`).click();
  await page.waitForURL(`**/admin/auth-sources/${id}/edit`);
  await page.locator('#field_name').waitFor();
  assert.equal(await page.locator('#field_readPassword').inputValue(), '');
  assert.equal(await page.locator('#field_readPassword').getAttribute('type'), 'password');
  assert.doesNotMatch(await page.content(), /Reader-Secret-42/);
  const answer = await page.evaluate(async (path) => (await fetch(path)).text(), `/api/ldaps/${id}`);
  assert.doesNotMatch(answer, /Reader-Secret-42/);
  await shot('admin-auth-sources-edit-fr');

  // An edit that leaves the password empty keeps the stored one.
  const stored = pm.sql(`SELECT read_password FROM ldaps WHERE id = ${id}`);
  await page.locator('#field_port').fill('3390');
  await page.locator('[data-test-submit]').click();
  await toastText('La source a été enregistrée');
  assert.equal(pm.sql(`SELECT port FROM ldaps WHERE id = ${id}`), '3390');
  assert.equal(pm.sql(`SELECT read_password FROM ldaps WHERE id = ${id}`), stored);
});

test("an external user's form shows static names and the external warning", async () => {
  const source = pm.sql("SELECT id FROM ldaps WHERE name = 'Annuaire'");
  const id = pm.sql(
    `INSERT INTO users (login, source, password, firstname, lastname, language) VALUES ('ldapuser', ${source}, '', 'Lina', 'Dap', 'fr-fr') RETURNING id`,
  );
  await visit(`/admin/users/${id}/edit`);
  await page.locator('[data-test-ext-warning]').waitFor();
  assert.match(
    await page.locator('[data-test-ext-warning]').innerText(),
    /Cet utilisateur dépend d'une source d'authentification externe/,
  );
  assert.equal(await page.locator('#field_firstname').count(), 0, 'no input for the names');
  assert.equal((await page.locator('[data-test-static="firstname"]').innerText()).trim(), 'Lina');
  assert.equal((await page.locator('[data-test-static="lastname"]').innerText()).trim(), 'Dap');
  assert.equal((await page.locator('[data-test-static="source"]').innerText()).trim(), 'Annuaire');
  await page.locator('[data-test-draw-password]').click();
  assert.equal((await page.locator('[data-test-new-password]').innerText()).trim().length, 10);
  await shot('admin-users-edit-external-fr');
});

test('sources: the deletion dialog counts the users of the source', async () => {
  const source = pm.sql("SELECT id FROM ldaps WHERE name = 'Annuaire'");
  pm.sql(`INSERT INTO users (login, source, password, firstname, lastname, language) VALUES ('ldapuser2', ${source}, '', 'L', 'D', 'en-us')`);
  const empty = pm.sql(
    "INSERT INTO ldaps (name, address, port, dn, attribute_login, attribute_firstname, attribute_lastname) VALUES ('Vide', 'localhost', 389, 'dc=x', 'uid', 'givenName', 'sn') RETURNING id",
  );
  await visit('/admin/auth-sources');
  await page.locator(`[data-test-source="${source}"] [data-test-delete]`).click();
  let dialog = page.locator('.modal.in');
  await dialog.waitFor();
  let body = await dialog.locator('.modal-body').innerText();
  assert.match(body, /2 utilisateurs utilisent cette source\./);
  assert.match(body, /certains utilisateurs risquent de ne plus pouvoir se connecter/);
  assert.match(body, /Voulez-vous supprimer cette source d'authentification \(Annuaire\) \?/);
  await shot('admin-auth-sources-delete-fr');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });

  await page.locator(`[data-test-source="${empty}"] [data-test-delete]`).click();
  dialog = page.locator('.modal.in');
  await dialog.waitFor();
  body = await dialog.locator('.modal-body').innerText();
  assert.match(body, /Aucun utilisateur n'utilise cette source\./);
  assert.doesNotMatch(body, /risquent/);
  await dialog.locator('[data-test-modal-button]', { hasText: 'Supprimer' }).click();
  await toastText("La source d'authentification a été supprimée");
  await page.locator(`[data-test-source="${empty}"]`).waitFor({ state: 'detached' });
  assert.equal(pm.sql(`SELECT count(*) FROM ldaps WHERE id = ${empty}`), '0');
});

test('groups: empty name, no right, rights saved, members, last administrators', async () => {
  await visit('/admin/groups');
  await page.locator('[data-test-group-hint]').waitFor();
  await shot('admin-groups-fr');
  let mark = sent.length;
  await page.locator('[data-test-add-group]').click();
  let dialog = page.locator('.modal.in');
  await dialog.waitFor();
  await shot('admin-groups-new-fr');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Créer' }).click();
  await toastText('Le nom ne peut as être vide');
  assert.deepEqual(since(mark).filter((r) => r.startsWith('POST')), []);

  // The dialog keeps the name typed between openings.
  await page.locator('[data-test-add-group]').click();
  dialog = page.locator('.modal.in');
  await dialog.waitFor();
  await dialog.locator('[data-test-new-group-name]').fill('brouillon');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Annuler' }).click();
  await dialog.waitFor({ state: 'detached' });
  await page.locator('[data-test-add-group]').click();
  dialog = page.locator('.modal.in');
  await dialog.waitFor();
  assert.equal(await dialog.locator('[data-test-new-group-name]').inputValue(), 'brouillon');
  await dialog.locator('[data-test-new-group-name]').fill('support');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Créer' }).click();
  await page.waitForURL(/\/admin\/groups\/\d+$/);
  const id = pm.sql("SELECT id FROM groups WHERE name = 'support'");
  assert.ok(page.url().endsWith(`/admin/groups/${id}`));
  await page.locator('[data-test-rights] [data-test-right-item]').first().waitFor();

  // All rights off: the warning, nothing sent.
  mark = sent.length;
  await page.locator('[data-test-save]').click();
  await toastText('Le group doit avoir au moins un droit');
  assert.deepEqual(since(mark).filter((r) => r.startsWith('PUT')), []);
  await shot('admin-groups-edit-fr');

  // Headings in category order, right texts from their keys.
  const categories = await page.locator('[data-test-category]').allInnerTexts();
  assert.deepEqual(categories.map((c) => c.trim()), ['Infrastructure', 'Monitoring', 'Rapports', 'Administration', 'Installation']);
  const monitoring = await page.locator('[data-test-target="monitoring"] [data-test-right-item]').allInnerTexts();
  assert.deepEqual(monitoring.map((c) => c.trim()), ['Accès', 'Stop', 'Annuler', 'Redémarrer', 'Masquer']);

  await page.locator('[data-test-right-item="1"]').click();
  await page.locator('[data-test-right-item="15"]').click();
  const search = page.locator('#group-user-search');
  await search.pressSequentially('adm', { delay: 30 });
  await page.locator('.tt-suggestion', { hasText: 'admin (admin admin)' }).first().click();
  await page.locator('[data-test-member="admin"]').waitFor();
  await page.locator('[data-test-otf-edit]').click();
  await page.locator('[data-test-otf-input]').fill('support N2');
  await page.locator('[data-test-otf-accept]').click();
  await page.locator('[data-test-save]').click();
  await toastText('Groupe enregistré');
  assert.equal(pm.sql(`SELECT name FROM groups WHERE id = ${id}`), 'support N2');
  assert.deepEqual(usersOf(`SELECT right_id FROM owner_rights WHERE owner_type = 'group' AND owner_id = ${id} ORDER BY 1`), ['1', '15']);
  assert.deepEqual(usersOf(`SELECT user_id FROM user_groups WHERE group_id = ${id}`), [String(adminId())]);

  await page.reload({ waitUntil: 'load' });
  await page.locator('[data-test-right-item="15"]').waitFor();
  assert.match((await page.locator('[data-test-right-item="1"]').getAttribute('class')) ?? '', /btn-primary/);
  assert.match((await page.locator('[data-test-right-item="15"]').getAttribute('class')) ?? '', /btn-primary/);
  assert.match((await page.locator('[data-test-right-item="2"]').getAttribute('class')) ?? '', /btn-default/);

  // The last administrators' group stays.
  await visit('/admin/groups/1');
  await page.locator('[data-test-delete-group]').click();
  dialog = page.locator('.modal.in');
  await dialog.waitFor();
  assert.match(await dialog.locator('.modal-body').innerText(), /Veuillez vérifier qu'au moins un utilisateur/);
  await shot('admin-groups-delete-fr');
  await dialog.locator('[data-test-modal-button]', { hasText: 'Supprimer' }).click();
  await toastText('Il est impossible de supprimer le dernier utilisateur');
  assert.equal(pm.sql('SELECT count(*) FROM groups WHERE id = 1'), '1');
  assert.ok(page.url().endsWith('/admin/groups/1'));
});

test('the last administrator: a user edit and a group edit refused, the stored state shown again', async () => {
  // boss alone holds the administration right through a group; admin holds
  // it as his own right.
  const admin = adminId();
  const boss = pm.sql(
    "INSERT INTO users (login, password, firstname, lastname, language) VALUES ('boss', '', 'Big', 'Boss', 'fr-fr') RETURNING id",
  );
  pm.sql(`INSERT INTO owner_rights (owner_type, owner_id, right_id) VALUES ('user', ${admin}, 16), ('user', ${admin}, 21)`);
  pm.sql(`DELETE FROM user_groups WHERE user_id = ${admin}`);
  pm.sql(`INSERT INTO user_groups (user_id, group_id) VALUES (${boss}, 1)`);

  await visit(`/admin/users/${boss}/edit`);
  await page.locator('[data-test-group="administrateurs"]').waitFor();
  await page.locator('[data-test-group="administrateurs"] [data-test-remove-group]').click();
  await page.locator('[data-test-group="administrateurs"]').waitFor({ state: 'detached' });
  await page.locator('[data-test-submit]').click();
  await page.locator('[data-test-last-admin]').first().waitFor();
  assert.match(await page.locator('[data-test-last-admin]').first().innerText(), /dernier groupe/);
  await page.locator('[data-test-group="administrateurs"]').waitFor();
  assert.ok(page.url().endsWith(`/admin/users/${boss}/edit`));
  assert.equal(pm.sql(`SELECT count(*) FROM user_groups WHERE user_id = ${boss} AND group_id = 1`), '1');
  await shot('admin-users-edit-last-admin-fr');

  // The administrators' group without the administration right.
  await visit('/admin/groups/1');
  await page.locator('[data-test-right-item="16"]').click();
  await page.locator('[data-test-save]').click();
  await page.locator('[data-test-save-error]').waitFor();
  const message = (await page.locator('[data-test-save-error]').innerText()).trim();
  assert.notEqual(message, "Une erreur s'est produite");
  assert.equal(
    pm.sql("SELECT count(*) FROM owner_rights WHERE owner_type = 'group' AND owner_id = 1 AND right_id = 16"),
    '1',
  );
  await shot('admin-groups-edit-last-admin-fr');

  pm.sql(`INSERT INTO user_groups (user_id, group_id) VALUES (${admin}, 1)`);
  pm.sql(`DELETE FROM owner_rights WHERE owner_type = 'user' AND owner_id = ${admin}`);
});

// The audit requests sent since the mark, as their query members.
function auditQueries(mark) {
  return since(mark)
    .filter((r) => r.startsWith('GET /api/traces'))
    .map((r) => Object.fromEntries(new URL(r.slice(4), 'http://x').searchParams));
}

async function lastAuditQuery(mark) {
  for (let i = 0; i < 100; i++) {
    const q = auditQueries(mark);
    if (q.length) return q.at(-1);
    await page.waitForTimeout(20);
  }
  throw new Error('no audit request');
}

test('audit: the filters as the server reads them, paging, coming back, export', async () => {
  pm.sql(`INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, details)
    SELECT (ARRAY['create','delete','update'])[1 + i % 3], 'site', i, 1, 'operator' || (i % 2), now() - i * interval '1 minute', 'site-' || i, '<b>details ' || i || '</b>'
    FROM generate_series(1, 60) i`);
  let mark = sent.length;
  await visit('/admin/audit');
  assert.deepEqual(await lastAuditQuery(mark), { limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
  await page.locator('[data-test-trace]').first().waitFor();
  const first = await page.locator('[data-test-trace] td').first().innerText();
  assert.ok(['Création', 'Suppression', 'Édition', 'Connexion'].includes(first.trim()), first);
  assert.equal(await page.locator('[data-test-traces] td b').count(), 0, 'details written as text');
  assert.match(await page.locator('[data-test-traces]').innerText(), /<b>details \d+<\/b>/);
  assert.match(await page.locator('[data-test-traces]').innerText(), /site-\d+ \(Id : \d+\)/);
  assert.match(await page.locator('[data-test-traces]').innerText(), /\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}:\d{2}/);

  await page.locator('[data-test-toggle-filters]').click();
  await page.locator('[data-test-filters]').waitFor();
  await shot('admin-audit-fr');
  const filter = async (expected) => {
    const m = sent.length;
    await page.locator('[data-test-filter]').click();
    assert.deepEqual(await lastAuditQuery(m), expected);
  };
  await page.locator('[data-test-identifier] input').fill('42');
  await filter({ object_id: '42', limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
  await page.locator('[data-test-identifier] input').fill('abc');
  await filter({ object_name: 'abc', limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
  await page.locator('[data-test-identifier] input').fill('');
  await page.locator('[data-test-actions]').selectOption([{ label: 'Création' }, { label: 'Suppression' }]);
  await page.locator('[data-test-login] input').fill('operator1');
  await filter({ user_login: 'operator1', action: '[create,delete]', limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
  await page.locator('[data-test-actions]').selectOption([]);
  await filter({ user_login: 'operator1', limit: '15', offset: '0', order: 'desc', sort_by: 'date' });

  // Page 2 keeps every filter.
  await page.locator('[data-test-login] input').fill('');
  await page.locator('[data-test-actions]').selectOption([{ label: 'Création' }, { label: 'Suppression' }]);
  await page.locator('[data-test-targets]').selectOption([{ label: 'Site' }]);
  await filter({ action: '[create,delete]', target: '[site]', limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
  await page.waitForFunction(() => document.querySelector('[data-test-page-count]')?.textContent.trim() === '3');
  mark = sent.length;
  await page.locator('[data-test-page-next]').click();
  assert.deepEqual(await lastAuditQuery(mark), {
    action: '[create,delete]',
    target: '[site]',
    limit: '15',
    offset: '15',
    order: 'desc',
    sort_by: 'date',
  });

  // The export: the same filters, no paging, as CSV in a new window.
  await page.evaluate(() => {
    window.pmOpened = [];
    window.open = (url, target) => window.pmOpened.push([url, target]);
  });
  await page.locator('[data-test-export]').click();
  const [[opened, target]] = await page.evaluate(() => window.pmOpened);
  assert.equal(target, '_blank');
  const exported = new URL(opened, pm.url);
  assert.equal(exported.pathname, '/api/traces');
  assert.deepEqual(Object.fromEntries(exported.searchParams), {
    action: '[create,delete]',
    target: '[site]',
    order: 'desc',
    sort_by: 'date',
    format: 'csv',
  });
  const csv = await page.evaluate(async (u) => (await fetch(u)).text(), exported.pathname + exported.search);
  const rows = csv.trim().split('\n');
  assert.equal(rows.length, 40 + 1, 'the 40 created and deleted rows and the header');

  // Coming back sends the kept choices, not the text filters.
  await page.locator('[data-test-identifier] input').fill('77');
  await page.locator('[data-test-sidebar-entry="admin.users"]').click();
  await page.locator('[data-test-user="admin"]').waitFor();
  mark = sent.length;
  await page.locator('[data-test-sidebar-entry="admin.audit"]').click();
  const back = await lastAuditQuery(mark);
  assert.deepEqual(back, { action: '[create,delete]', target: '[site]', limit: '15', offset: '15', order: 'desc', sort_by: 'date' });
  assert.equal(await page.locator('[data-test-identifier] input').inputValue(), '');
  mark = sent.length;
  await page.locator('[data-test-reset]').click();
  assert.deepEqual(await lastAuditQuery(mark), { limit: '15', offset: '0', order: 'desc', sort_by: 'date' });
});

test('audit: 10,000 rows page in under 300 ms', async () => {
  pm.sql(`INSERT INTO trace_entry (action, target, object_id, user_id, user_login, date, object_name, details)
    SELECT 'update', 'partner', i, 1, 'admin', now() - i * interval '1 second', 'p-' || i, 'x' FROM generate_series(1, 10000) i`);
  await visit('/admin/audit');
  await page.locator('[data-test-trace]').first().waitFor();
  const times = [];
  for (let i = 0; i < 5; i++) {
    const before = await page.locator('[data-test-trace]').first().getAttribute('data-test-trace');
    const t0 = Date.now();
    await page.locator('[data-test-page-next]').click();
    await page.waitForFunction(
      (b) => document.querySelector('[data-test-trace]')?.getAttribute('data-test-trace') !== b,
      before,
    );
    times.push(Date.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(`audit page over 10,060 rows: ${times.join(', ')} ms`);
  assert.ok(times[2] < 300, `median ${times[2]} ms`);
});

test('every administration screen in both languages, without a missing translation', async () => {
  const group = pm.sql("SELECT id FROM groups WHERE name = 'support N2'");
  const user = pm.sql("SELECT id FROM users WHERE login = 'ldapuser'");
  const screens = [
    ['users', '/admin/users'],
    ['users-new', '/admin/users/new'],
    ['users-edit', `/admin/users/${adminId()}/edit`],
    ['users-edit-external', `/admin/users/${user}/edit`],
    ['groups', '/admin/groups'],
    ['groups-edit', `/admin/groups/${group}`],
    ['auth-sources', '/admin/auth-sources'],
    ['auth-sources-new', '/admin/auth-sources/new'],
    ['audit', '/admin/audit'],
  ];
  for (const language of ['fr-fr', 'en-us']) {
    pm.sql(`UPDATE users SET language = '${language}' WHERE login = 'admin'`);
    for (const [name, path] of screens) {
      await visit(path);
      await page.locator('[data-test-sidebar-menu]').first().waitFor();
      await page.waitForLoadState('networkidle');
      if (name === 'audit') await page.locator('[data-test-toggle-filters]').click();
      const text = await page.locator('body').innerText();
      assert.doesNotMatch(text, /Missing translation/, `${name} in ${language}`);
      await shot(`admin-${name}-${language.slice(0, 2)}`);
    }
    await visit('/admin/users');
    await page.locator('[data-test-user="admin"] [data-test-delete]').click();
    await page.locator('.modal.in').waitFor();
    assert.doesNotMatch(await page.locator('.modal.in').innerText(), /Missing translation/);
    await shot(`admin-dialog-own-account-${language.slice(0, 2)}`);
    await page.locator('.modal.in [data-test-modal-button]').click();
    await visit(`/admin/groups/${group}`);
    await page.locator('[data-test-delete-group]').click();
    await page.locator('.modal.in').waitFor();
    assert.doesNotMatch(await page.locator('.modal.in').innerText(), /Missing translation/);
    await shot(`admin-dialog-group-delete-${language.slice(0, 2)}`);
    await page.keyboard.press('Escape');
  }
  pm.sql("UPDATE users SET language = 'fr-fr' WHERE login = 'admin'");
});
