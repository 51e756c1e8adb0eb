// The client's shell screens against the running console, in Chromium:
// login, the home page by rights, the own account page, the deployment
// console with a fake deployment command; screenshots in both languages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Console, launchBrowser, screenshotPath } from './console.mjs';

const PASSWORD = 'Initial-Pass-1';
let pm;
let browser;
let work;

// The fake deployment command: prints its arguments, then ends as
// FAKE_MODE (a file beside it) says.
const FAKE = `#!/bin/sh
here=$(dirname "$0")
echo "sending $6"
sleep 1
echo "sent $6"
if [ "$(cat "$here/mode")" = fail ]; then echo "refused" >&2; exit 3; fi
exit 0
`;

before(async () => {
  work = mkdtempSync(join(process.env.PM_TEST_TMPDIR || '/tmp', 'e2e-shell-'));
  chmodSync(work, 0o755);
  const out = join(work, 'out');
  mkdirSync(out);
  chmodSync(out, 0o777);
  writeFileSync(join(work, 'q37-client'), FAKE, { mode: 0o755 });
  writeFileSync(join(work, 'mode'), 'ok');
  chmodSync(join(work, 'mode'), 0o666);
  writeFileSync(join(work, 'des.key'), 'k3y-8byt', { mode: 0o644 });
  pm = await Console.start({
    extraIni: [
      '[q37]',
      `DesKey = ${join(work, 'des.key')}`,
      `OutDir = ${out}`,
      `Q37Cmd = ${join(work, 'q37-client')}`,
      'ClientName = pm',
      'DiffusionRule = déploiement_config',
      '',
    ].join('\n'),
  });
  for (const statement of [
    "INSERT INTO sites (id, name) VALUES (1, 'site1')",
    "INSERT INTO partners (id, site_id, type, is_client, is_server, description, hostid, hostidssl, ip, password) VALUES (1, 1, 'q37', true, false, '', 'pm', 'pm-ssl', '10.0.0.1', '00'), (2, 1, 'q37', false, true, '', 'A', 'A-ssl', '10.0.0.2', '00')",
    "INSERT INTO flows (id, name, origin_id, template) VALUES (1, 'diffusion', 1, 2)",
    'INSERT INTO flow_dest (flow_id, partner_id) VALUES (1, 2)',
    "INSERT INTO rules (name, step_id, flow_id, origin_id, destination_id, \"order\", mode) VALUES ('conf', 0, 1, 1, 2, 1, 'auto')",
  ]) {
    pm.sql(statement);
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await pm?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A user with the admin's password holding the rights (action, target), in a
// group of its own.
function makeUser(login, rights, { source = 0, language = 'en-us' } = {}) {
  const id = pm.sql(
    `INSERT INTO users (login, source, password, firstname, lastname, language) SELECT '${login}', ${source}, password, 'First', 'Last', '${language}' FROM users WHERE login = 'admin' RETURNING id`,
  );
  const group = pm.sql(`INSERT INTO groups (name) VALUES ('g-${login}') RETURNING id`);
  pm.sql(`INSERT INTO user_groups (user_id, group_id) VALUES (${id}, ${group})`);
  for (const [action, target] of rights) {
    pm.sql(
      `INSERT INTO owner_rights (owner_type, owner_id, right_id) SELECT 'group', ${group}, id FROM rights WHERE action = '${action}' AND target = '${target}'`,
    );
  }
  return Number(id);
}

async function freshPage() {
  await browser.clearCookies();
  const page = await browser.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.on('console', (m) => {
    if (m.text().includes('Missing translation')) page.errors.push(m.text());
  });
  return page;
}

async function login(page, user, password = PASSWORD) {
  await page.goto(pm.url + '/login');
  await page.locator('[data-test-login-input]').fill(user);
  await page.locator('[data-test-password-input]').fill(password);
  await page.locator('[data-test-login-submit]').click();
  await page.locator('[data-test-user-toggle]').waitFor();
}

const texts = (page, selector) => page.locator(selector).evaluateAll((els) => els.map((e) => e.textContent.trim()));
const attrs = (page, selector, name) => page.locator(selector).evaluateAll((els, n) => els.map((e) => e.getAttribute(n)), name);

async function shoot(page, name) {
  await page.waitForTimeout(150);
  const body = await page.locator('body').innerText();
  assert.doesNotMatch(body, /Missing translation/, `${name}: every text translated`);
  await page.screenshot({ path: screenshotPath(name) });
}

test('login: anonymous gets the login page in the default language; a wrong password keeps it; the user survives a reload', async () => {
  makeUser('operator1', [['view', 'site']], { language: 'fr-fr' });
  const page = await freshPage();
  const started = Date.now();
  await page.goto(pm.url + '/infra/sites');
  await page.locator('[data-test-login-input]').waitFor();
  const fcp = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? -1);
  console.log(`login page: first contentful paint ${fcp.toFixed(0)} ms, form after ${Date.now() - started} ms`);
  assert.ok(fcp > 0 && fcp < 1000, `first contentful paint ${fcp} ms`);
  assert.equal(new URL(page.url()).pathname, '/login');
  assert.equal(await page.locator('[data-test-login-input]').getAttribute('placeholder'), 'Username');
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testLoginInput !== undefined), true, 'focused');
  await shoot(page, 'login-en-us');

  await page.locator('[data-test-login-input]').fill('operator1');
  await page.locator('[data-test-password-input]').fill('wrong');
  await page.locator('[data-test-login-submit]').click();
  await page.locator('[data-test-login-error]').waitFor();
  assert.equal((await page.locator('[data-test-login-error]').innerText()).trim(), 'Login error');
  assert.equal(await page.locator('[data-test-login-input]').inputValue(), 'operator1');

  await page.locator('[data-test-password-input]').fill(PASSWORD);
  const submitted = Date.now();
  await page.locator('[data-test-login-submit]').click();
  await page.locator('[data-test-home]').waitFor();
  await page.locator('[data-test-tile="infra.sites"]').waitFor();
  const usable = [Date.now() - submitted];
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Accueil', 'the user language');
  await shoot(page, 'home-fr-fr');

  await page.reload();
  await page.locator('[data-test-user-toggle]').waitFor();
  assert.equal((await page.locator('[data-test-user-toggle]').innerText()).trim(), 'Connecté - operator1');
  assert.deepEqual(page.errors, []);
  await page.close();

  // Two more logins from a new page: one login can wait on a busy machine, the
  // median is what an operator sees.
  for (let i = 0; i < 2; i++) {
    const again = await freshPage();
    await again.goto(pm.url + '/login');
    await again.locator('[data-test-login-input]').fill('operator1');
    await again.locator('[data-test-password-input]').fill(PASSWORD);
    const start = Date.now();
    await again.locator('[data-test-login-submit]').click();
    await again.locator('[data-test-tile="infra.sites"]').waitFor();
    usable.push(Date.now() - start);
    await again.close();
  }
  usable.sort((a, b) => a - b);
  console.log(`home usable ${usable.join(', ')} ms after the login`);
  assert.ok(usable[1] < 1500, `home usable after ${usable.join(', ')} ms (median of three)`);
});

test('a stored language that is no locale gives the default one', async () => {
  makeUser('deutsch', [['view', 'site']], { language: 'de' });
  const page = await freshPage();
  await login(page, 'deutsch');
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Home');
  await page.reload();
  await page.locator('[data-test-user-toggle]').waitFor();
  assert.equal((await page.locator('[data-test-user-toggle]').innerText()).trim(), 'Logged as deutsch');
  await page.close();
});

test('home and menu by rights', async () => {
  const cases = [
    { login: 'mon', rights: [['access', 'monitoring']], sections: ['monitoring.title'], tiles: ['monitoring.status', 'monitoring.history', 'monitoring.transfers'], menu: ['monitoring'] },
    { login: 'nobody', rights: [], sections: [], tiles: [], menu: [] },
    { login: 'deleter', rights: [['delete', 'site']], sections: ['infra.title'], tiles: [], menu: ['infra'] },
    { login: 'flows', rights: [['view', 'flow']], sections: ['infra.title'], tiles: ['infra.flows'], menu: ['infra'], visit: ['/infra', '/forbidden'] },
    { login: 'routes', rights: [['view', 'route']], visit: ['/infra', '/infra/links'] },
    { login: 'auditor', rights: [['audit', 'administration']], visit: ['/admin', '/admin/audit'] },
  ];
  for (const c of cases) {
    makeUser(c.login, c.rights);
    const page = await freshPage();
    await login(page, c.login);
    await page.locator('[data-test-home]').waitFor({ state: 'attached' });
    if (c.sections) {
      assert.deepEqual(await attrs(page, '[data-test-home-section]', 'data-test-home-section'), c.sections, `${c.login}: sections`);
      assert.deepEqual(await attrs(page, '[data-test-tile]', 'data-test-tile'), c.tiles, `${c.login}: tiles`);
      assert.deepEqual(await attrs(page, '[data-test-menu-entry]', 'data-test-menu-entry'), c.menu, `${c.login}: menu`);
      assert.equal(await page.locator('[data-test-user-menu]').count(), 1, `${c.login}: the dropdown`);
    }
    if (c.visit) {
      await page.goto(pm.url + c.visit[0]);
      await page.waitForURL((u) => u.pathname === c.visit[1], { timeout: 5000 });
      if (c.visit[1] === '/forbidden') {
        await page.locator('[data-test-forbidden]').waitFor();
        await shoot(page, 'forbidden-en-us');
      }
    }
    await page.close();
  }
});

test('own account: names, language, the password check and the switch to French', async () => {
  const id = makeUser('me1', [['view', 'site']]);
  const page = await freshPage();
  await login(page, 'me1');
  await page.locator('[data-test-my-account]').evaluate((a) => a.click());
  await page.locator('[data-test-me-form]').waitFor();
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'My Account');
  assert.equal(await page.locator('#field_firstname').inputValue(), 'First');
  await shoot(page, 'me-en-us');

  await page.locator('[data-test-new-password]').pressSequentially('abc');
  await page.locator('[data-test-confirmation]').pressSequentially('abd');
  assert.equal(await page.locator('[data-test-confirmation]').evaluate((i) => i.validationMessage), 'Passwords must match');
  const puts = () => (pm.logText().match(/'PUT \/api\/users\//g) || []).length;
  const before = puts();
  await page.locator('[data-test-me-save]').click();
  await page.waitForTimeout(300);
  assert.equal(puts(), before, 'the browser keeps the form from being sent');

  await page.locator('[data-test-confirmation]').fill('');
  await page.locator('[data-test-confirmation]').pressSequentially('abc');
  await page.locator('#field_firstname').fill('Prénom');
  await page.locator('#field_language').selectOption({ label: 'français' });
  await page.locator('[data-test-me-save]').click();
  await page.locator('[data-test-toast="success"]').waitFor();
  assert.match(await page.locator('[data-test-toast="success"]').innerText(), /Your profile has been updated/);
  await page.locator('[data-test-me-save]', { hasText: 'Enregistrer' }).waitFor();
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'My Account', 'the heading shown keeps its text');
  assert.equal(pm.sql(`SELECT firstname || ' ' || language FROM users WHERE id = ${id}`), 'Prénom fr-fr');
  await page.locator('[data-test-brand]').click();
  await page.locator('[data-test-my-account]').evaluate((a) => a.click());
  await page.locator('[data-test-me-form]').waitFor();
  assert.equal(await page.locator('[data-test-new-password]').inputValue(), '', 'leaving empties the passwords');
  await shoot(page, 'me-fr-fr');

  // the new password works
  const again = await freshPage();
  await login(again, 'me1', 'abc');
  await again.close();
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('own account of a directory user: static names, no password section', async () => {
  pm.sql("INSERT INTO ldaps (id, name, address, port, dn, attribute_login, attribute_firstname, attribute_lastname) VALUES (5, 'dir', '127.0.0.1', 389, 'dc=x', 'uid', 'givenName', 'sn')");
  const id = makeUser('ldapuser', [['view', 'site']]);
  const page = await freshPage();
  await login(page, 'ldapuser');
  pm.sql(`UPDATE users SET source = 5 WHERE id = ${id}`);
  await page.reload();
  await page.locator('[data-test-user-toggle]').waitFor();
  await page.goto(pm.url + '/me');
  await page.locator('[data-test-me-form]').waitFor();
  assert.equal((await page.locator('[data-test-static="firstname"]').innerText()).trim(), 'First');
  assert.equal(await page.locator('#field_firstname').count(), 0);
  assert.equal(await page.locator('[data-test-password-reset]').count(), 0);
  await page.close();
});

test('deployment console: the log grows and ends green; a failing command ends red; no start without the right', async () => {
  makeUser('installer1', [['install', 'installer']]);
  const page = await freshPage();
  await login(page, 'installer1');
  await page.locator('[data-test-menu-entry="install-conf"]').click();
  await page.locator('[data-test-console-start]').waitFor();
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Deploy Configuration');
  await shoot(page, 'install-conf-en-us');

  await page.locator('[data-test-console-start]').click();
  await page.locator('[data-test-console-start]', { hasText: 'Running...' }).waitFor();
  assert.equal(await page.locator('[data-test-console-start]').isDisabled(), true);
  await page.locator('[data-test-console-output]', { hasText: 'sending' }).waitFor({ timeout: 20000 });
  await page.locator('[data-test-console-output][data-state="success"]').waitFor({ timeout: 30000 });
  const log = await page.locator('[data-test-console-output]').innerText();
  assert.match(log, /sent /);
  assert.match(log, /\[TERMINÉ \]/);
  assert.equal(await page.locator('[data-test-console-output]').evaluate((e) => e.classList.contains('well-success')), true);
  assert.equal((await page.locator('[data-test-console-start]').innerText()).trim(), 'Start');
  await shoot(page, 'install-conf-done-en-us');

  writeFileSync(join(work, 'mode'), 'fail');
  await page.locator('[data-test-console-start]').click();
  await page.locator('[data-test-console-output][data-state="error"]').waitFor({ timeout: 30000 });
  const failed = await page.locator('[data-test-console-output]').innerText();
  assert.match(failed, /\[ERREUR\]/);
  assert.doesNotMatch(failed, /TERMINÉ/, 'the area was emptied at the start');
  writeFileSync(join(work, 'mode'), 'ok');
  await page.close();

  makeUser('viewer1', [['view', 'site']]);
  const other = await freshPage();
  await login(other, 'viewer1');
  await other.goto(pm.url + '/install-conf');
  await other.locator('[data-test-console-back]').waitFor();
  assert.equal(await other.locator('[data-test-console-start]').count(), 0);
  await other.close();
});

test('screenshots of the shell in French, the about box', async () => {
  makeUser('fr1', [['view', 'site'], ['access', 'monitoring'], ['access', 'reporting'], ['access', 'administration'], ['install', 'installer']], { language: 'fr-fr' });
  const page = await freshPage();
  await page.goto(pm.url + '/login');
  await page.locator('[data-test-login-input]').waitFor();
  await page.locator('[data-test-about-link]').click();
  await page.locator('[data-test-about]').waitFor();
  assert.match(await page.locator('[data-test-about-version]').innerText(), /^\d+\.\d+\.\d+$/);
  await shoot(page, 'about-en-us');
  await page.keyboard.press('Escape');
  await login(page, 'fr1');
  await page.locator('[data-test-tile="admin.users"]').waitFor();
  assert.deepEqual(await texts(page, '[data-test-menu-entry]'), ['Infrastructure', 'Supervision', 'Rapports', 'Administration', 'Déployer la configuration']);
  await shoot(page, 'home-full-fr-fr');
  await page.goto(pm.url + '/install-conf');
  await page.locator('[data-test-console-start]').waitFor();
  await shoot(page, 'install-conf-fr-fr');
  await page.goto(pm.url + '/forbidden');
  await page.locator('[data-test-forbidden]').waitFor();
  await shoot(page, 'forbidden-fr-fr');
  assert.deepEqual(page.errors, []);
  await page.close();

});
