// The flow-parameter screens and the template editor against the running
// console and PostgreSQL (with the seed templates of `db dump`), in
// Chromium. The bodies the page sends are checked, and what the console
// stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Console, launchBrowser, screenshotPath } from './console.mjs';

let pm;
let browser;
let page;
// Every API request the page sent: {method, path, body (parsed JSON, form text or null)}.
const sent = [];

before(async () => {
  pm = await Console.start();
  pm.sql("UPDATE users SET language = 'fr-fr' WHERE login = 'admin'");
  browser = await launchBrowser();
  const admin = Number(pm.sql("SELECT id FROM users WHERE login = 'admin'"));
  await browser.addCookies([{ name: 'pmid', value: pm.session(admin), url: pm.url }]);
  page = await browser.newPage();
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (!u.pathname.startsWith('/api/') && !u.pathname.startsWith('/ajax/')) return;
    const raw = r.postData();
    let body = raw;
    try {
      body = raw === null ? null : JSON.parse(raw);
    } catch {
      // a form body stays text
    }
    sent.push({ method: r.method(), path: u.pathname, body });
  });
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
});
after(async () => {
  await browser?.close();
  await pm?.stop();
});

const since = (mark, method, path) => sent.slice(mark).filter((r) => r.method === method && (path === undefined || r.path === path));
const rows = (sql) => pm.sql(sql).split('\n').filter(Boolean);

async function visit(path) {
  await page.goto(pm.url + path, { waitUntil: 'load' });
  await page.locator('[data-test-brand]').waitFor();
}

async function toast(text) {
  await page.locator('[data-test-toast]', { hasText: text }).first().waitFor();
}

async function shot(name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: screenshotPath(name), fullPage: true });
}

const emptySides = () => ({ sender: { pre: [], post: [], error: [] }, receiver: { pre: [], post: [], error: [] } });

// The parameter form filled with a name and a label, then saved: the body posted.
async function createParam(name) {
  await page.locator('#field_name').fill(name);
  await page.locator('#field_label').fill(`Libellé ${name}`);
  const mark = sent.length;
  await page.locator('[data-test-save]').click();
  await toast('Le paramètre a été créé avec succès');
  await page.waitForURL('**/admin/flow_params');
  const [post] = since(mark, 'POST', '/api/flow_params');
  return post.body.flowParam;
}

const paramOrders = () => rows('SELECT name || \':\' || "order" FROM flow_params ORDER BY "order", name');
const listed = async () => (await page.locator('[data-test-flow-param-row]').evaluateAll((e) => e.map((x) => x.dataset.testFlowParamRow)));

test('parameters: the first gets order 1; beside orders 1, 2 and 5 a new one gets 6, from the list or after a reload', async () => {
  await visit('/admin/flow_params/new');
  await page.locator('#field_name').waitFor();
  const first = await createParam('alpha');
  assert.equal(first.order, 1);
  assert.deepEqual(first.values, []);
  assert.deepEqual(paramOrders(), ['alpha:1']);

  pm.sql(`INSERT INTO flow_params (name, label, type, "order") VALUES ('beta', 'B', 'text', 2), ('gamma', 'G', 'text', 5)`);
  for (const how of ['from the list', 'after a reload']) {
    await visit('/admin/flow_params');
    await page.locator('[data-test-flow-param-row="gamma"]').waitFor();
    await page.locator('[data-test-add]').click();
    await page.waitForURL('**/admin/flow_params/new');
    if (how === 'after a reload') {
      await page.reload({ waitUntil: 'load' });
      await page.locator('#field_name').waitFor();
    }
    const made = await createParam('delta');
    assert.equal(made.order, 6, how);
    assert.deepEqual(paramOrders(), ['alpha:1', 'beta:2', 'gamma:5', 'delta:6'], how);
    await page.locator('[data-test-flow-param-row="delta"]').waitFor();
    pm.sql("DELETE FROM flow_params WHERE name = 'delta'");
  }
});

test('parameters: the ends cannot move; a move swaps two rows in the list and in the database', async () => {
  await visit('/admin/flow_params');
  await page.locator('[data-test-flow-param-row="gamma"]').waitFor();
  assert.deepEqual(await listed(), ['alpha', 'beta', 'gamma']);
  assert.ok(await page.locator('[data-test-flow-param-row="alpha"] [data-test-move-up]').isDisabled());
  assert.ok(await page.locator('[data-test-flow-param-row="gamma"] [data-test-move-down]').isDisabled());
  assert.ok(await page.locator('[data-test-flow-param-row="beta"] [data-test-move-up]').isEnabled());
  const mark = sent.length;
  await page.locator('[data-test-flow-param-row="beta"] [data-test-move-down]').click();
  await page.waitForFunction(() => document.querySelector('[data-test-flow-param-row]:last-child')?.dataset.testFlowParamRow === 'beta');
  assert.deepEqual(await listed(), ['alpha', 'gamma', 'beta']);
  const beta = pm.sql("SELECT id FROM flow_params WHERE name = 'beta'");
  assert.deepEqual(since(mark, 'POST').map((r) => [r.path, r.body]), [[`/ajax/flow_params/${beta}/move`, 'dir=down']]);
  assert.deepEqual(paramOrders(), ['alpha:1', 'gamma:2', 'beta:5']);
  assert.ok(await page.locator('[data-test-flow-param-row="beta"] [data-test-move-down]').isDisabled());
  await shot('flow-params-list-fr');
});

test('parameters: choice values sorted without regard to case, once each; "text" afterwards sends no values', async () => {
  await visit('/admin/flow_params/new');
  await page.locator('#field_type').selectOption({ label: 'Choix' });
  const field = page.locator('[data-test-new-value]');
  const values = () => page.locator('[data-test-value-text]').allInnerTexts();
  const steps = [
    ['b', ['b']],
    ['A', ['A', 'b']],
    ['A', ['A', 'b']],
    ['a', ['A', 'a', 'b']],
  ];
  for (const [typed, expected] of steps) {
    await field.fill(typed);
    await field.press('Enter');
    assert.deepEqual((await values()).map((v) => v.trim()), expected, `after ${typed}`);
    assert.equal(await field.inputValue(), '');
  }
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.testNewValue), '', 'the value field has the cursor');
  await shot('flow-params-new-choice-fr');
  await page.locator('#field_type').selectOption({ label: 'Texte' });
  const made = await createParam('zeta');
  assert.deepEqual(made.values, []);
  assert.equal(made.type, 'text');
  assert.deepEqual(rows("SELECT type || ' ' || values::text FROM flow_params WHERE name = 'zeta'"), ['text []']);
});

// The page's own router follows an address changed within the page (as a
// link or the history buttons do), without loading the page again.
async function goWithin(path) {
  await page.evaluate((to) => {
    history.pushState({}, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  }, path);
  await page.waitForURL(`**${path}`);
}

test('parameters: a change on one edit screen is dropped on going to another one: the list and, back, the form show the stored values', async () => {
  const id = (name) => pm.sql(`SELECT id FROM flow_params WHERE name = '${name}'`);
  const [alpha, beta] = [id('alpha'), id('beta')];
  const shown = async () => [await page.locator('#field_name').inputValue(), await page.locator('#field_label').inputValue()];
  await visit(`/admin/flow_params/${alpha}/edit`);
  await page.locator('#field_label').waitFor();
  assert.deepEqual(await shown(), ['alpha', 'Libellé alpha']);
  await page.locator('#field_label').fill('changé sans enregistrer');
  const mark = sent.length;

  await goWithin(`/admin/flow_params/${beta}/edit`);
  await page.waitForFunction(() => document.querySelector('#field_name')?.value === 'beta');
  assert.deepEqual(await shown(), ['beta', 'B'], "the second screen shows its own values");
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Édition du paramètre beta');
  await goWithin('/admin/flow_params');
  await page.locator('[data-test-flow-param-row="alpha"]').waitFor();
  assert.equal(await page.locator('[data-test-flow-param-row="alpha"] [data-test-cell="label"]').innerText(), 'Libellé alpha', 'the list shows the stored label');

  await page.goBack();
  await page.waitForURL(`**/admin/flow_params/${beta}/edit`);
  await page.goBack();
  await page.waitForURL(`**/admin/flow_params/${alpha}/edit`);
  await page.waitForFunction(() => document.querySelector('#field_name')?.value === 'alpha');
  assert.deepEqual(await shown(), ['alpha', 'Libellé alpha'], 'back on the first, the stored values');
  assert.deepEqual(sent.slice(mark).filter((r) => r.method !== 'GET'), [], 'nothing sent');
  assert.deepEqual(rows("SELECT name || ':' || label FROM flow_params WHERE name IN ('alpha', 'beta') ORDER BY name"), ['alpha:Libellé alpha', 'beta:B']);
});

// The editor's rule forms as shown: [name, mode list, md5, through, condition].
async function shownRules() {
  return page.locator('[data-test-rule-form]').evaluateAll((forms) =>
    forms.map((f) => [
      f.querySelector('[data-test-rule-name]').value,
      f.querySelector('[data-test-rule-mode]').selectedOptions[0].textContent.trim(),
      f.querySelector('[data-test-rule-md5]').checked,
      f.querySelector('[data-test-rule-through]').checked,
      f.querySelector('[data-test-rule-when]').value,
    ]),
  );
}

async function save() {
  const mark = sent.length;
  await page.locator('[data-test-save]').click();
  return mark;
}

// A template stored through the API, as the page itself would.
async function storeTemplate(template) {
  const answer = await page.evaluate(async (body) => {
    const r = await fetch('/api/templates', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Requested-With': 'XMLHttpRequest' },
      body: JSON.stringify({ template: body }),
    });
    return { status: r.status, body: await r.json() };
  }, template);
  assert.equal(answer.status, 201);
  return answer.body.template.id;
}

test('templates: a new one saved unchanged sends one "auto" rule, "default", six empty lists', async () => {
  await visit('/admin/templates');
  await page.locator('[data-test-template-row="default"]').waitFor();
  await page.locator('[data-test-add]').click();
  await page.waitForURL('**/admin/templates/new');
  await page.locator('[data-test-rule-form]').waitFor();
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Nouveau modèle');
  assert.equal((await page.locator('[data-test-otf-value]').innerText()).trim(), 'Nom du modèle');
  assert.deepEqual(await shownRules(), [['nouvelle_règle', 'auto', false, false, 'default']]);
  await shot('templates-new-fr');
  const mark = await save();
  await toast('Le modèle a été enregistré avec succès');
  await page.waitForURL('**/admin/templates');
  await page.locator('[data-test-template-row="Nom du modèle"]').waitFor();
  assert.deepEqual(since(mark, 'POST', '/api/templates').map((r) => r.body), [
    { template: { name: 'Nom du modèle', rules: [{ name: 'nouvelle_règle', mode: 'auto', when: 'default', tasks: emptySides() }] } },
  ]);
  assert.deepEqual(
    rows("SELECT r.rule_mode || ' ' || r.name || ' ' || r.rule_when FROM template_rules r JOIN templates t ON t.id = r.tpl_id WHERE t.name = 'Nom du modèle'"),
    ['auto nouvelle_règle default'],
  );
});

test('templates: "recvthrough+md5" shows recv with both boxes; unchecking md5 saves "recvthrough"', async () => {
  await visit('/admin/templates');
  const id = await storeTemplate({
    name: 'relais',
    rules: [{ name: '{{flow_name}}', mode: 'recvthrough+md5', when: 'default', tasks: emptySides() }],
  });
  await visit(`/admin/templates/${id}/edit`);
  await page.locator('[data-test-rule-form]').waitFor();
  assert.equal((await page.locator('[data-test-heading]').innerText()).trim(), 'Édition du modèle relais');
  assert.deepEqual(await shownRules(), [['{{flow_name}}', 'recv', true, true, 'default']]);
  await page.locator('[data-test-rule-md5]').uncheck();
  const mark = await save();
  await toast('Le modèle a été enregistré avec succès');
  await page.waitForURL('**/admin/templates');
  const [put] = since(mark, 'PUT', `/api/templates/${id}`);
  assert.deepEqual(Object.keys(put.body.template).sort(), ['name', 'rules']);
  assert.equal(put.body.template.name, 'relais');
  assert.deepEqual(put.body.template.rules.map((r) => r.mode), ['recvthrough']);
  assert.deepEqual(rows(`SELECT rule_mode FROM template_rules WHERE tpl_id = ${id}`), ['recvthrough']);
});

// Opens a node's menu in the tree and picks an entry.
async function menu(node, menuSelector, entry) {
  await node.locator(`${menuSelector} [data-test-menu-toggle]`).first().click();
  await node.locator(`${menuSelector} ${entry}`).first().click();
}

test('templates: the first rule up and the last task down change nothing; the seed template saves as it was read', async () => {
  await visit('/admin/templates/1/edit');
  await page.locator('[data-test-rule-form]').first().waitFor();
  const read = sent.filter((r) => r.method === 'GET' && r.path === '/api/templates/1').length;
  assert.ok(read >= 1, 'the editor reads the template');
  const stored = await page.evaluate(async () => (await (await fetch('/api/templates/1', { headers: { 'X-Requested-With': 'XMLHttpRequest' } })).json()).template);
  const names = () => page.locator('[data-test-node="rule"] [data-test-node-name]').allInnerTexts();
  const before = await names();
  assert.equal(before.length, 8);

  const firstRule = page.locator('[data-test-rule-node]').first();
  await menu(firstRule, '[data-test-rule-menu]', '[data-test-move-up]');
  assert.deepEqual(await names(), before);

  // The second rule's receiver post list holds four tasks: the last one down.
  const rule = page.locator('[data-test-rule-node]').nth(1);
  await rule.locator('[data-test-node-toggle]').first().click();
  const receiver = rule.locator('[data-test-side-node="receiver"]');
  await receiver.locator('[data-test-node-toggle]').first().click();
  const post = receiver.locator('[data-test-phase-node="post"]');
  await post.locator('[data-test-node-toggle]').first().click();
  const tasks = () => post.locator('[data-test-task-node] [data-test-node-name]').allInnerTexts();
  const shownTasks = await tasks();
  assert.deepEqual(shownTasks, ['COPYRENAME', 'TRANSFER', 'COPYRENAME', 'DELETE']);
  await menu(post.locator('[data-test-task-node]').last(), '[data-test-task-menu]', '[data-test-move-down]');
  assert.deepEqual(await tasks(), shownTasks);
  await shot('templates-edit-tree-fr');

  const mark = await save();
  await toast('Le modèle a été enregistré avec succès');
  const [put] = since(mark, 'PUT', '/api/templates/1');
  assert.deepEqual(put.body, { template: { name: 'default', rules: stored.rules } });
});

test('templates: a condition the server refuses keeps the editor with the error toast; nothing is stored', async () => {
  await visit('/admin/templates/2/edit');
  await page.locator('[data-test-rule-form]').first().waitFor();
  const before = rows('SELECT rule_when FROM template_rules WHERE tpl_id = 2 ORDER BY rule_order');
  const when = page.locator('[data-test-rule-when]').first();
  await when.fill('route_index == ((');
  const mark = await save();
  await toast("Le formulaire comporte des erreurs et le modèle n'a pas pu être enregistré.");
  assert.equal(since(mark, 'PUT', '/api/templates/2').length, 1);
  assert.match(page.url(), /\/admin\/templates\/2\/edit$/);
  assert.equal(await when.inputValue(), 'route_index == ((');
  assert.deepEqual(rows('SELECT rule_when FROM template_rules WHERE tpl_id = 2 ORDER BY rule_order'), before);
  await shot('templates-edit-refused-fr');
});

test('templates: a copy appears as <name>_clone with the rules of the copied one', async () => {
  await visit('/admin/templates');
  await page.locator('[data-test-template-row="déploiement_config"]').waitFor();
  const mark = sent.length;
  await page.locator('[data-test-template-row="déploiement_config"] [data-test-duplicate]').click();
  await page.locator('[data-test-template-row="déploiement_config_clone"]').waitFor();
  await toast('La création du nouveau modèle basé sur déploiement_config a réussi');
  const [post] = since(mark, 'POST', '/api/templates');
  assert.equal(post.body.template.name, 'déploiement_config_clone');
  const original = await page.evaluate(async () => (await (await fetch('/api/templates/2', { headers: { 'X-Requested-With': 'XMLHttpRequest' } })).json()).template);
  assert.deepEqual(post.body.template.rules, original.rules);
  const count = (name) => pm.sql(`SELECT count(*) FROM template_rules r JOIN templates t ON t.id = r.tpl_id WHERE t.name = '${name}'`);
  assert.equal(count('déploiement_config_clone'), count('déploiement_config'));

  // Annuler goes back to the list and sends nothing.
  await page.locator('[data-test-template-row="déploiement_config_clone"] [data-test-edit]').click();
  await page.locator('[data-test-rule-form]').first().waitFor();
  await page.locator('[data-test-rule-name]').first().fill('changé');
  const left = sent.length;
  await page.locator('[data-test-cancel]').click();
  await page.waitForURL('**/admin/templates');
  await page.locator('[data-test-template-row="déploiement_config_clone"]').waitFor();
  assert.deepEqual(since(left, 'PUT'), []);
  assert.equal(pm.sql("SELECT count(*) FROM template_rules WHERE name = 'changé'"), '0');
});

test('the parameter and template screens and dialogs in both languages, without a missing translation', async () => {
  const param = pm.sql("SELECT id FROM flow_params WHERE name = 'alpha'");
  const screens = [
    ['flow-params', '/admin/flow_params', '[data-test-flow-param-row]'],
    ['flow-params-new', '/admin/flow_params/new', '#field_name'],
    ['flow-params-edit', `/admin/flow_params/${param}/edit`, '#field_name'],
    ['templates', '/admin/templates', '[data-test-template-row]'],
    ['templates-new', '/admin/templates/new', '[data-test-rule-form]'],
    ['templates-edit', '/admin/templates/1/edit', '[data-test-rule-form]'],
  ];
  for (const language of ['fr-fr', 'en-us']) {
    const lang = language.slice(0, 2);
    pm.sql(`UPDATE users SET language = '${language}' WHERE login = 'admin'`);
    for (const [name, path, ready] of screens) {
      await visit(path);
      await page.locator(ready).first().waitFor();
      if (name === 'templates-edit') {
        const rule = page.locator('[data-test-rule-node]').nth(1);
        await rule.locator('[data-test-node-toggle]').first().click();
        await rule.locator('[data-test-side-node="receiver"] [data-test-node-toggle]').first().click();
        await rule.locator('[data-test-phase-node="post"] [data-test-node-toggle]').first().click();
        await rule.locator('[data-test-phase-node="post"] [data-test-task-node] [data-test-node-name]').first().click();
        await rule.locator('[data-test-phase-node="post"] [data-test-phase-menu] [data-test-menu-toggle]').click();
      }
      if (name === 'flow-params-new') await page.locator('#field_type').selectOption({ index: 1 });
      await page.waitForLoadState('networkidle');
      assert.doesNotMatch(await page.locator('body').innerText(), /Missing translation/, `${name} in ${language}`);
      await shot(`${name}-${lang}`);
    }
    await visit('/admin/flow_params');
    await page.locator('[data-test-flow-param-row="alpha"] [data-test-delete]').click();
    await page.locator('.modal.in').waitFor();
    assert.doesNotMatch(await page.locator('.modal.in').innerText(), /Missing translation/);
    await shot(`flow-params-dialog-delete-${lang}`);
    await page.keyboard.press('Escape');
    await page.locator('.modal.in').waitFor({ state: 'detached' });
  }
  pm.sql("UPDATE users SET language = 'fr-fr' WHERE login = 'admin'");
});
