import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, select, focus } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

const LOCALES = [
  { id: 'en-us', name: 'American English' },
  { id: 'fr-fr', name: 'français' },
];
const TYPES = ['COPY', 'EXEC', 'MOVE'];
const none = () => ({ pre: [], post: [], error: [] });
const rule = (name, mode, extra = {}) => ({ name, mode, when: 'default', tasks: { sender: none(), receiver: none() }, ...extra });

const hasToast = (level, text) => [...document.querySelectorAll(`[data-test-toast="${level}"]`)].some((e) => e.textContent.includes(text));
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent.trim());
const ruleNodes = () => texts('[data-test-node="rule"] [data-test-node-name]');
const ruleForm = (i) => document.querySelectorAll('[data-test-rule-form]')[i];
const ruleNode = (i) => document.querySelectorAll('[data-test-rule-node]')[i];
const inRule = (i, selector) => ruleForm(i).querySelector(selector);
const selectedText = (select) => select.selectedOptions[0]?.textContent.trim();

// The shown state of a rule's form: name, mode list, boxes, condition.
function shownRule(i) {
  return {
    name: inRule(i, '[data-test-rule-name]').value,
    mode: selectedText(inRule(i, '[data-test-rule-mode]')),
    md5: inRule(i, '[data-test-rule-md5]').checked,
    through: inRule(i, '[data-test-rule-through]').checked,
    when: inRule(i, '[data-test-rule-when]').value,
  };
}

// Opens a rule's side and phase in the tree.
async function expand(ruleIndex, side, phase) {
  const node = ruleNode(ruleIndex);
  if (!node.querySelector('[data-test-side-node]')) await click(node.querySelector('[data-test-node-toggle]'));
  const sideNode = node.querySelector(`[data-test-side-node="${side}"]`);
  if (!sideNode.querySelector('[data-test-phase-node]')) await click(sideNode.querySelector('[data-test-node-toggle]'));
  const phaseNode = sideNode.querySelector(`[data-test-phase-node="${phase}"]`);
  const toggle = phaseNode.querySelector('[data-test-node-toggle]');
  if (toggle.getAttribute('aria-expanded') === 'false') await click(toggle);
  return phaseNode;
}

module('Acceptance | template editor', function (hooks) {
  setupApplicationTest(hooks);
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
    this.server = new FakeServer();
    this.server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: TYPES } });
    this.server.on('GET', /^\/api\//, { body: {} });
    this.stored = { id: 4, name: 'relay', rules: [] };
    this.server.on('GET', '/api/templates', () => ({ body: { templates: [this.stored], meta: {} } }));
    this.server.on('GET', '/api/templates/4', () => ({ body: { template: this.stored } }));
    this.putAnswer = { status: 204 };
    this.server.on('PUT', '/api/templates/4', () => this.putAnswer);
    this.as = (language = 'en-us') => {
      this.server.on('GET', '/api/users/7', userAnswer({ language, rights: [['access', 'administration']] }));
      window.PMData = { currentUser: 7, defaultLocale: 'en-us', locales: LOCALES, versions: { num: '1', date: '2026-12-26', commit: 'abc' } };
    };
    this.sent = (method) => this.server.requests.filter((r) => r.method === method && r.path.startsWith('/api/templates')).map((r) => JSON.parse(r.body));
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });

  for (const [language, heading, name, ruleName, success] of [
    ['en-us', 'New template', 'Template name', 'new_rule', 'The template has been saved'],
    ['fr-fr', 'Nouveau modèle', 'Nom du modèle', 'nouvelle_règle', 'Le modèle a été enregistré avec succès'],
  ]) {
    test(`${language}: a new template, saved unchanged, sends its name and one "auto" rule with six empty lists`, async function (assert) {
      this.as(language);
      this.server.on('POST', '/api/templates', (r) => ({ status: 201, body: { template: { ...JSON.parse(r.body).template, id: 9 } } }));
      await visit('/admin/templates/new');
      assert.dom('[data-test-heading]').hasText(heading);
      assert.dom('[data-test-otf-value]').hasText(name);
      assert.deepEqual(ruleNodes(), [ruleName]);
      assert.dom('[data-test-side-node]').doesNotExist('rules start collapsed');
      assert.dom('[data-test-node="rule"] [data-test-node-toggle] i').hasClass('glyphicon-plus');
      assert.deepEqual(shownRule(0), { name: ruleName, mode: 'auto', md5: false, through: false, when: 'default' });
      assert.deepEqual(texts('[data-test-rule-form] .pm-tpl-title'), ['Tasks :', 'sender :', 'pre :', 'post :', 'error :', 'receiver :', 'pre :', 'post :', 'error :']);
      assert.deepEqual(texts('[data-test-rule-form] > .form-group > label'), ['Name :', 'Mode :', 'When :'], 'English labels in every language');
      await click('[data-test-save]');
      assert.deepEqual(this.sent('POST'), [{ template: { name, rules: [rule(ruleName, 'auto')] } }]);
      assert.strictEqual(currentURL(), '/admin/templates');
      assert.true(hasToast('success', success), success);
      assert.dom(`[data-test-template-row="${name}"]`).exists('the saved template is listed');
    });
  }

  test('modes: the list shows the first four characters, the boxes rebuild the mode, unlisted modes are auto', async function (assert) {
    this.as();
    this.stored.rules = [
      rule('a', 'recvthrough+md5'),
      rule('b', ''),
      rule('c', 'bogus+md5'),
      rule('d', 'sendthrough'),
      rule('e', 'auto+md5', { when: null }),
    ];
    await visit('/admin/templates/4/edit');
    assert.dom('[data-test-heading]').hasText('Edit template relay');
    const shown = [0, 1, 2, 3, 4].map((i) => shownRule(i));
    assert.deepEqual(
      shown.map(({ mode, md5, through }) => [mode, md5, through]),
      [
        ['recv', true, true],
        ['auto', false, false],
        ['auto', true, false],
        ['send', false, true],
        ['auto', true, false],
      ],
    );
    assert.strictEqual(shown[4].when, '', 'no condition shows an empty field');
    await click(inRule(0, '[data-test-rule-md5]'));
    await select(inRule(1, '[data-test-rule-mode]'), '2');
    await click(inRule(1, '[data-test-rule-through]'));
    await click(inRule(3, '[data-test-rule-through]'));
    await select(inRule(3, '[data-test-rule-mode]'), '0');
    await click(inRule(3, '[data-test-rule-md5]'));
    await click('[data-test-save]');
    const [put] = this.sent('PUT');
    assert.deepEqual(
      put.template.rules.map((r) => r.mode),
      ['recvthrough', 'recvthrough', 'auto+md5', 'auto+md5', 'auto+md5'],
    );
    assert.strictEqual(put.template.rules[4].when, null, 'an untouched empty condition stays null');
    assert.strictEqual(put.template.name, 'relay');
    assert.deepEqual(Object.keys(put.template).sort(), ['name', 'rules'], 'the address names the record');
  });

  test('rules and tasks: add, move (nothing at the ends), delete; task fields; unlisted task types', async function (assert) {
    this.as();
    const task = (type, path) => ({ type, path, delay: 0, when: '' });
    this.stored.rules = [
      rule('first', 'auto'),
      rule('second', 'send', { tasks: { sender: { pre: [task('EXEC', '/a'), task('UNKNOWN', '/b')], post: [], error: [] }, receiver: none() } }),
    ];
    await visit('/admin/templates/4/edit');
    assert.deepEqual(texts('[data-test-task-form] [data-test-task-type] option:checked'), ['EXEC', 'COPY'], 'an unlisted type takes the first');

    await click(ruleNode(0).querySelector('[data-test-move-up]'));
    assert.deepEqual(ruleNodes(), ['first', 'second'], 'the first rule up changes nothing');
    await click(ruleNode(1).querySelector('[data-test-move-down]'));
    assert.deepEqual(ruleNodes(), ['first', 'second'], 'the last rule down changes nothing');
    await click('[data-test-add-rule]');
    assert.deepEqual(ruleNodes(), ['first', 'second', 'new_rule']);
    assert.deepEqual(shownRule(2), { name: 'new_rule', mode: 'auto', md5: false, through: false, when: 'default' });
    await click(ruleNode(2).querySelector('[data-test-move-up]'));
    assert.deepEqual(ruleNodes(), ['first', 'new_rule', 'second']);
    assert.deepEqual(
      [0, 1, 2].map((i) => shownRule(i).name),
      ['first', 'new_rule', 'second'],
      'the forms follow the rule order',
    );
    await click(ruleNode(0).querySelector('[data-test-delete]'));
    assert.deepEqual(ruleNodes(), ['new_rule', 'second'], 'deleted at once');

    const pre = await expand(1, 'sender', 'pre');
    const taskNodes = () => [...pre.querySelectorAll('[data-test-task-node] [data-test-node-name]')].map((e) => e.textContent.trim());
    assert.deepEqual(taskNodes(), ['EXEC', 'COPY']);
    const last = () => [...pre.querySelectorAll('[data-test-task-node]')].at(-1);
    await click(last().querySelector('[data-test-move-down]'));
    assert.deepEqual(taskNodes(), ['EXEC', 'COPY'], 'the last task down changes nothing');
    await click(pre.querySelector('[data-test-task-node] [data-test-move-down]'));
    assert.deepEqual(taskNodes(), ['COPY', 'EXEC']);
    await click(pre.querySelector('[data-test-add-task]'));
    assert.deepEqual(taskNodes(), ['COPY', 'EXEC', 'COPY'], 'a new task shows the first listed type');
    const form = ruleForm(1).querySelector('[data-test-phase-form="pre"]').querySelectorAll('[data-test-task-form]')[2];
    await select(form.querySelector('[data-test-task-type]'), '2');
    await fillIn(form.querySelector('[data-test-task-path]'), '/x/<y>');
    await fillIn(form.querySelector('[data-test-task-delay]'), '15');
    await fillIn(form.querySelector('[data-test-task-when]'), 'route_index == 1');
    assert.deepEqual(taskNodes(), ['COPY', 'EXEC', 'MOVE']);
    const receiverPost = await expand(1, 'receiver', 'post');
    await click(receiverPost.querySelector('[data-test-add-task]'));
    await click(pre.querySelectorAll('[data-test-task-node]')[1].querySelector('[data-test-delete]'));
    assert.deepEqual(taskNodes(), ['COPY', 'MOVE']);

    await click('[data-test-save]');
    const [put] = this.sent('PUT');
    assert.deepEqual(put.template.rules, [
      rule('new_rule', 'auto'),
      rule('second', 'send', {
        tasks: {
          sender: { pre: [task('COPY', '/b'), { type: 'MOVE', path: '/x/<y>', delay: 15, when: 'route_index == 1' }], post: [], error: [] },
          receiver: { pre: [], post: [{ type: 'COPY', path: '', delay: 0, when: '' }], error: [] },
        },
      }),
    ]);
    assert.strictEqual(currentURL(), '/admin/templates');
  });

  test('without task types a new task keeps "new_task"; names and conditions are text', async function (assert) {
    this.as();
    this.server.on('GET', '/ajax/templates/tasks-list', { status: 500, body: {} });
    this.stored.rules = [rule('<b>bold</b>', 'auto', { when: '<i>x</i>' })];
    await visit('/admin/templates/4/edit');
    assert.deepEqual(ruleNodes(), ['<b>bold</b>']);
    assert.dom('[data-test-tree] b, [data-test-details] i:not(.glyphicon)').doesNotExist();
    assert.strictEqual(shownRule(0).when, '<i>x</i>');
    const pre = await expand(0, 'sender', 'pre');
    await click(pre.querySelector('[data-test-add-task]'));
    assert.deepEqual(texts('[data-test-task-node] [data-test-node-name]'), ['new_task']);
  });

  test('a node or a field focuses its pair: highlighted, brought into view, the previous one cleared', async function (assert) {
    this.as();
    this.stored.rules = Array.from({ length: 8 }, (_, i) =>
      rule(`r${i}`, 'auto', { tasks: { sender: none(), receiver: { pre: [], post: [], error: [{ type: 'EXEC', path: '', delay: 0, when: '' }] } } }),
    );
    await visit('/admin/templates/4/edit');
    const details = document.querySelector('[data-test-details]');
    const inView = (el) => {
      const box = el.getBoundingClientRect();
      const frame = details.getBoundingClientRect();
      return box.top >= frame.top - 1 && box.top < frame.bottom;
    };
    assert.false(inView(ruleForm(7)), 'the last form starts out of view');
    await click(ruleNode(7).querySelector('[data-test-node-name]'));
    assert.dom(ruleNode(7).querySelector('[data-test-node]')).hasClass('pm-focused');
    assert.dom(ruleForm(7)).hasClass('pm-focused');
    assert.true(inView(ruleForm(7)), 'the form is brought into view');
    assert.strictEqual(document.querySelectorAll('.pm-focused').length, 2);

    const error = await expand(2, 'receiver', 'error');
    await focus(ruleForm(2).querySelector('[data-test-phase-form="error"] [data-test-task-path]'));
    const taskForm = ruleForm(2).querySelector('[data-test-task-form]');
    assert.dom(taskForm).hasClass('pm-focused');
    assert.dom(error.querySelector('[data-test-task-node] [data-test-node]')).hasClass('pm-focused');
    assert.true(inView(taskForm));
    assert.strictEqual(document.querySelectorAll('.pm-focused').length, 2, 'the previous pair is cleared');

    await focus(inRule(5, '[data-test-rule-when]'));
    assert.deepEqual(
      [...document.querySelectorAll('.pm-focused')],
      [ruleNode(5).querySelector('[data-test-node]'), ruleForm(5)],
    );
  });

  test('a refused save keeps the editor and what was entered; leaving discards the changes', async function (assert) {
    this.as();
    this.stored.rules = [rule('only', 'auto')];
    this.putAnswer = { status: 500, raw: 'invalid condition' };
    await visit('/admin/templates/4/edit');
    await click('[data-test-otf-edit]');
    await fillIn('[data-test-otf-input]', 'renamed');
    await click('[data-test-otf-accept]');
    await fillIn(inRule(0, '[data-test-rule-when]'), 'bad ((');
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/admin/templates/4/edit');
    assert.true(hasToast('danger', 'The form has errors and the template could not be saved.'));
    assert.dom('[data-test-otf-value]').hasText('renamed');
    assert.strictEqual(shownRule(0).when, 'bad ((');
    assert.strictEqual(this.sent('PUT')[0].template.rules[0].when, 'bad ((');

    this.putAnswer = { status: 400, body: { errors: { name: ['Ce nom est déjà utilisé'] } } };
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/admin/templates/4/edit');
    assert.strictEqual(this.sent('PUT').length, 2);

    // Leaving (to a screen that reads no template) restores the record.
    const store = this.owner.lookup('service:store');
    await visit('/admin/flow_params');
    const record = store.peekRecord('template', '4');
    assert.strictEqual(record.name, 'relay');
    assert.deepEqual(record.rules, [rule('only', 'auto')]);
    assert.false(record.hasDirtyAttributes);

    // A new template left unsaved is forgotten.
    await visit('/admin/templates/new');
    assert.strictEqual(store.peekAll('template').filter((t) => t.isNew).length, 1);
    await visit('/admin/flow_params');
    assert.strictEqual(store.peekAll('template').filter((t) => t.isNew).length, 0);
    assert.strictEqual(this.sent('POST').length, 0);
  });
});
