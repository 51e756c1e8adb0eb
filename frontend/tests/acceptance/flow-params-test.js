import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, select, triggerKeyEvent, settled } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

const LOCALES = [
  { id: 'en-us', name: 'American English' },
  { id: 'fr-fr', name: 'français' },
];

// The console's flow-parameter endpoints over a table of records.
class ParamTable {
  constructor(server, rows) {
    this.rows = rows.map((r) => ({ enabled: true, mandatory: false, values: [], defaultValue: '', ...r }));
    this.nextId = 100;
    this.moveAnswer = null;
    server.on('GET', '/api/flow_params', () => ({ body: { flowParams: this.rows } }));
    server.on('GET', /^\/api\/flow_params\/\d+$/, (r) => {
      const row = this.rows.find((x) => String(x.id) === r.path.split('/').pop());
      return row ? { body: { flowParam: row } } : { status: 404, body: {} };
    });
    server.on('POST', '/api/flow_params', (r) => {
      const row = { ...JSON.parse(r.body).flowParam, id: this.nextId++ };
      this.rows.push(row);
      return { body: { flowParam: row } };
    });
    server.on('PUT', /^\/api\/flow_params\/\d+$/, (r) => {
      const id = Number(r.path.split('/').pop());
      const row = { ...JSON.parse(r.body).flowParam, id };
      this.rows = this.rows.map((x) => (x.id === id ? row : x));
      return { body: { flowParam: row } };
    });
    server.on('DELETE', /^\/api\/flow_params\/\d+$/, (r) => {
      if (this.refuseDelete) return { status: 500, body: { message: 'refused' } };
      const id = Number(r.path.split('/').pop());
      this.rows = this.rows.filter((x) => x.id !== id);
      return { status: 204 };
    });
    server.on('POST', /^\/ajax\/flow_params\/\d+\/move$/, (r) => {
      if (this.moveAnswer) return this.moveAnswer;
      const id = Number(r.path.split('/')[3]);
      const dir = new URLSearchParams(r.body).get('dir');
      const sorted = [...this.rows].sort((a, b) => a.order - b.order);
      const i = sorted.findIndex((x) => x.id === id);
      const j = dir === 'up' ? i - 1 : i + 1;
      if (j < 0 || j >= sorted.length) return { status: 204 };
      const [a, b] = [sorted[i], sorted[j]];
      [a.order, b.order] = [b.order, a.order];
      return { body: { flowParam: [a, b] } };
    });
  }
}

const rowNames = () => [...document.querySelectorAll('[data-test-flow-param-row]')].map((e) => e.dataset.testFlowParamRow);
const shownValues = () => [...document.querySelectorAll('[data-test-value-text]')].map((e) => e.textContent.trim());
const sent = (server, method) => server.requests.filter((r) => r.method === method && r.path.startsWith('/api/flow_params'));

module('Acceptance | flow parameters', function (hooks) {
  setupApplicationTest(hooks);
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
    this.server = new FakeServer();
    this.server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: [] } });
    this.server.on('GET', /^\/api\//, { body: {} });
    this.server.on('GET', '/api/users/7', userAnswer({ rights: [['access', 'administration']] }));
    window.PMData = {
      currentUser: 7,
      defaultLocale: 'en-us',
      locales: LOCALES,
      versions: { num: '1.2.3', date: '2026-12-26', commit: 'abc' },
    };
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });

  test('the list: ascending order, French types, check icons, moves disabled at the ends', async function (assert) {
    new ParamTable(this.server, [
      { id: 3, name: 'zone', label: 'Zone <b>x</b>', type: 'choice', values: ['eu', 'us'], defaultValue: 'eu', order: 5, mandatory: true },
      { id: 1, name: 'owner', label: 'Owner', type: 'text', order: 1, enabled: false },
      { id: 2, name: 'retries', label: 'Retries', type: 'number', order: 2, defaultValue: '3' },
    ]);
    await visit('/admin/flow_params');
    assert.dom('[data-test-heading]').hasText('Flow Parameters');
    assert.deepEqual(rowNames(), ['owner', 'retries', 'zone']);
    const cells = (name) => [...document.querySelectorAll(`[data-test-flow-param-row="${name}"] td`)].slice(0, 4).map((e) => e.textContent.trim());
    assert.deepEqual(cells('owner'), ['owner', 'Owner', 'Texte', '']);
    assert.deepEqual(cells('retries'), ['retries', 'Retries', 'Nombre', '3']);
    assert.deepEqual(cells('zone'), ['zone', 'Zone <b>x</b>', 'Choix', 'eu']);
    assert.dom('[data-test-flow-param-row="zone"] b').doesNotExist('labels are text');
    assert.dom('[data-test-flow-param-row="zone"] [data-test-cell="mandatory"] i').hasClass('glyphicon-check');
    assert.dom('[data-test-flow-param-row="owner"] [data-test-cell="mandatory"] i').hasClass('glyphicon-unchecked');
    assert.dom('[data-test-flow-param-row="owner"] [data-test-cell="enabled"] i').hasClass('glyphicon-unchecked');
    assert.dom('[data-test-flow-param-row="retries"] [data-test-cell="enabled"] i').hasClass('glyphicon-check');
    assert.dom('[data-test-flow-param-row="owner"] [data-test-move-up]').isDisabled();
    assert.dom('[data-test-flow-param-row="owner"] [data-test-move-down]').isNotDisabled();
    assert.dom('[data-test-flow-param-row="zone"] [data-test-move-down]').isDisabled();
    assert.dom('[data-test-flow-param-row="zone"] [data-test-move-up]').isNotDisabled();
    assert.dom('[data-test-no-parameters]').doesNotExist();
  });

  test('moves swap two rows with the answered records; 204 and failures change nothing', async function (assert) {
    const table = new ParamTable(this.server, [
      { id: 1, name: 'a', label: 'A', type: 'text', order: 1 },
      { id: 2, name: 'b', label: 'B', type: 'text', order: 2 },
      { id: 3, name: 'c', label: 'C', type: 'text', order: 7 },
    ]);
    await visit('/admin/flow_params');
    await click('[data-test-flow-param-row="b"] [data-test-move-down]');
    assert.deepEqual(rowNames(), ['a', 'c', 'b']);
    const move = this.server.requests.filter((r) => r.path === '/ajax/flow_params/2/move');
    assert.strictEqual(move.length, 1);
    assert.strictEqual(move[0].body, 'dir=down');
    assert.dom('[data-test-flow-param-row="b"] [data-test-move-down]').isDisabled('b is last now');
    await click('[data-test-flow-param-row="c"] [data-test-move-up]');
    assert.deepEqual(rowNames(), ['c', 'a', 'b']);
    table.moveAnswer = { status: 204 };
    await click('[data-test-flow-param-row="a"] [data-test-move-up]');
    assert.deepEqual(rowNames(), ['c', 'a', 'b']);
    table.moveAnswer = { status: 500, body: { message: 'boom' } };
    await click('[data-test-flow-param-row="a"] [data-test-move-down]');
    assert.deepEqual(rowNames(), ['c', 'a', 'b']);
    assert.strictEqual(sent(this.server, 'GET').length, 1, 'moves read nothing again');
  });

  test('no parameter: one row says so', async function (assert) {
    new ParamTable(this.server, []);
    await visit('/admin/flow_params');
    assert.dom('[data-test-no-parameters]').hasText('No parameter defined...');
  });

  test('delete asks, deletes and tells; a failure restores the row', async function (assert) {
    const table = new ParamTable(this.server, [
      { id: 1, name: 'a', label: 'A', type: 'text', order: 1 },
      { id: 2, name: 'b', label: 'B', type: 'text', order: 2 },
    ]);
    await visit('/admin/flow_params');
    await click('[data-test-flow-param-row="b"] [data-test-delete]');
    assert.dom('[data-test-delete-warning]').includesText('(b)');
    const buttons = () => [...document.querySelectorAll('[data-test-modal-button]')];
    assert.deepEqual(buttons().map((b) => b.textContent.trim()), ['Delete', 'Cancel']);
    await click(buttons()[1]);
    assert.strictEqual(sent(this.server, 'DELETE').length, 0, 'cancel deletes nothing');
    table.refuseDelete = true;
    await click('[data-test-flow-param-row="b"] [data-test-delete]');
    await click(buttons()[0]);
    assert.strictEqual(sent(this.server, 'DELETE').length, 1);
    assert.deepEqual(rowNames(), ['a', 'b'], 'a refused deletion keeps the row');
    assert.dom('[data-test-toast="success"]').doesNotExist();
    table.refuseDelete = false;
    await click('[data-test-flow-param-row="b"] [data-test-delete]');
    await click(buttons()[0]);
    assert.strictEqual(sent(this.server, 'DELETE')[1].path, '/api/flow_params/2');
    assert.deepEqual(rowNames(), ['a']);
    assert.dom('[data-test-toast="success"]').exists();
  });

  test('a new parameter comes after the highest order, also when the form is entered directly', async function (assert) {
    for (const [rows, order] of [
      [[], 1],
      [[{ id: 1, name: 'a', order: 1 }, { id: 2, name: 'b', order: 2 }, { id: 5, name: 'e', order: 5 }, { id: 6, name: 'z', order: 0 }], 6],
    ]) {
      this.server.requests.length = 0;
      new ParamTable(this.server, rows.map((r) => ({ label: r.name, type: 'text', ...r })));
      await visit('/admin/flow_params/new');
      assert.dom('[data-test-heading]').hasText('New flow parameter');
      await fillIn('#field_name', 'fresh');
      await fillIn('#field_label', 'Fresh');
      await click('[data-test-save]');
      const post = sent(this.server, 'POST');
      assert.strictEqual(post.length, 1);
      const body = JSON.parse(post[0].body).flowParam;
      assert.strictEqual(body.order, order, `after ${rows.length} parameters the order is ${order}`);
      assert.deepEqual(body.values, []);
      assert.strictEqual(body.type, 'text');
      assert.true(body.enabled, 'visible by default');
      assert.strictEqual(currentURL(), '/admin/flow_params');
      assert.dom('[data-test-toast="success"]').exists();
      assert.true(rowNames().includes('fresh'), 'the new parameter joins the list');
    }
  });

  test('choice values: Enter adds without submitting, sorted without regard to case, no duplicate; text sends none', async function (assert) {
    new ParamTable(this.server, [{ id: 1, name: 'a', label: 'A', type: 'text', order: 1 }]);
    await visit('/admin/flow_params/new');
    assert.dom('[data-test-new-value]').doesNotExist('no values editor for text');
    await fillIn('#field_name', 'zone');
    await fillIn('#field_label', 'Zone');
    await select('#field_type', '1');
    assert.dom('#field_type option:checked').hasText('Choice');
    for (const v of ['b', 'A', 'A', 'a', '']) {
      await fillIn('[data-test-new-value]', v);
      await triggerKeyEvent('[data-test-new-value]', 'keydown', 'Enter');
    }
    assert.deepEqual(shownValues(), ['A', 'a', 'b']);
    assert.dom('[data-test-new-value]').hasValue('');
    assert.dom('[data-test-new-value]').isFocused();
    assert.strictEqual(sent(this.server, 'POST').length, 0, 'Enter never submits');
    await fillIn('[data-test-new-value]', 'C');
    await click('[data-test-add-value]');
    assert.deepEqual(shownValues(), ['A', 'a', 'b', 'C']);
    assert.dom('[data-test-new-value]').isFocused();
    await click('[data-test-value="a"] [data-test-remove-value]');
    assert.deepEqual(shownValues(), ['A', 'b', 'C']);
    const defaults = [...document.querySelectorAll('#field_defaultValue option')].map((o) => o.textContent.trim());
    assert.deepEqual(defaults, ['Default value', 'A', 'b', 'C']);
    await select('#field_defaultValue', '1');
    await select('#field_type', '2');
    assert.dom('#field_defaultValue').hasAttribute('type', 'number');
    await select('#field_type', '0');
    await click('[data-test-save]');
    const body = JSON.parse(sent(this.server, 'POST')[0].body).flowParam;
    assert.deepEqual(body.values, [], 'a text parameter is sent without values');
    assert.strictEqual(body.type, 'text');
    assert.strictEqual(body.order, 2);
  });

  test('edit saves with PUT, tells "created" and lists; leaving restores; a 400 shows under its field', async function (assert) {
    const table = new ParamTable(this.server, [{ id: 4, name: 'zone', label: 'Zone', type: 'choice', values: ['eu'], order: 1 }]);
    await visit('/admin/flow_params/4/edit');
    assert.dom('[data-test-heading]').hasText('Edit Parameter zone');
    await fillIn('[data-test-new-value]', 'us');
    await click('[data-test-add-value]');
    await fillIn('#field_label', 'Changed');
    await visit('/admin/flow_params');
    assert.dom('[data-test-flow-param-row="zone"] [data-test-cell="label"]').hasText('Zone', 'leaving restores the record');
    await visit('/admin/flow_params/4/edit');
    assert.deepEqual(shownValues(), ['eu']);
    assert.dom('[data-test-new-value]').hasValue('');
    this.server.on('PUT', '/api/flow_params/4', { status: 400, body: { errors: { label: ['already used'] } } });
    await fillIn('#field_label', 'Taken');
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/admin/flow_params/4/edit');
    assert.dom('[data-test-field="label"] [data-test-field-errors]').hasText('already used');
    assert.dom('[data-test-field="name"] [data-test-field-errors]').hasText('');
    this.server.routes.shift();
    await fillIn('#field_label', 'Fine');
    await click('[data-test-save]');
    const put = this.server.requests.filter((r) => r.method === 'PUT');
    assert.strictEqual(JSON.parse(put[put.length - 1].body).flowParam.label, 'Fine');
    assert.strictEqual(currentURL(), '/admin/flow_params');
    assert.dom('[data-test-toast="success"]').exists();
    assert.strictEqual(table.rows[0].label, 'Fine');
    await settled();
  });

  test('the name must be a letter then letters, digits or "_"', async function (assert) {
    new ParamTable(this.server, []);
    await visit('/admin/flow_params/new');
    for (const [name, valid] of [
      ['a1_b', true],
      ['Zone', true],
      ['1a', false],
      ['_a', false],
      ['a-b', false],
    ]) {
      await fillIn('#field_name', name);
      assert.strictEqual(document.querySelector('#field_name').checkValidity(), valid, name);
    }
  });
});
