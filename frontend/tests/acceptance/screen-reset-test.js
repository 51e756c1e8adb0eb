import { module, test } from 'qunit';
import { visit, click, fillIn, find } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { setupOperator } from 'plovo-manager/tests/helpers/monitoring';

const none = () => ({ pre: [], post: [], error: [] });

// Records served by id under /api/<path>/<id>, as the console does.
function serve(server, path, key, rows) {
  server.on('GET', `/api/${path}`, { body: { [`${key}s`]: rows } });
  server.on('GET', new RegExp(`^/api/${path}/\\d+$`), (r) => {
    const row = rows.find((x) => String(x.id) === r.path.split('/').pop());
    return row ? { body: { [key]: structuredClone(row) } } : { status: 404, body: {} };
  });
}

// Edit screens entered again with another record: what identifies the
// record's shown value, how it is changed, its stored values.
const SCREENS = [
  {
    screen: 'flow parameter',
    type: 'flow-param',
    path: (id) => `/admin/flow_params/${id}/edit`,
    attribute: 'label',
    setUp(server) {
      serve(server, 'flow_params', 'flowParam', [
        { id: 1, name: 'zone', label: 'Zone', type: 'text', values: [], defaultValue: '', enabled: true, mandatory: false, order: 1 },
        { id: 2, name: 'pays', label: 'Pays', type: 'text', values: [], defaultValue: '', enabled: true, mandatory: false, order: 2 },
      ]);
    },
    change: (text) => fillIn('#field_label', text),
    shown: () => find('#field_label').value,
    stored: { 1: 'Zone', 2: 'Pays' },
  },
  {
    screen: 'authentication source',
    type: 'ldap',
    path: (id) => `/admin/auth-sources/${id}/edit`,
    attribute: 'name',
    setUp(server) {
      serve(server, 'ldaps', 'ldap', [
        { id: 1, name: 'annuaire-nord', address: 'nord.example', port: 389, readUsername: 'cn=r', readPassword: '' },
        { id: 2, name: 'annuaire-sud', address: 'sud.example', port: 636, readUsername: 'cn=s', readPassword: '' },
      ]);
    },
    change: (text) => fillIn('#field_name', text),
    shown: () => find('#field_name').value,
    stored: { 1: 'annuaire-nord', 2: 'annuaire-sud' },
  },
  {
    screen: 'template',
    type: 'template',
    path: (id) => `/admin/templates/${id}/edit`,
    attribute: 'name',
    setUp(server) {
      const rule = (name) => ({ name, mode: 'auto', when: 'default', tasks: { sender: none(), receiver: none() } });
      serve(server, 'templates', 'template', [
        { id: 1, name: 'relais', rules: [rule('r1')] },
        { id: 2, name: 'depot', rules: [rule('r2')] },
      ]);
    },
    async change(text) {
      await click('[data-test-otf-edit]');
      await fillIn('[data-test-otf-input]', text);
      await click('[data-test-otf-accept]');
    },
    shown: () => find('[data-test-otf-value]').textContent.trim(),
    stored: { 1: 'relais', 2: 'depot' },
  },
];

module('Acceptance | screens left', function (hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks, [['access', 'administration']]);

  for (const s of SCREENS) {
    test(`${s.screen}: edit/1 changed, then edit/2 by address shows its own values; back to edit/1, the stored ones`, async function (assert) {
      s.setUp(this.server);
      const store = this.owner.lookup('service:store');
      await visit(s.path(1));
      await s.change('changé');
      assert.strictEqual(s.shown(), 'changé');

      await visit(s.path(2));
      assert.strictEqual(s.shown(), s.stored[2], "edit/2 shows its own value");
      const first = store.peekRecord(s.type, '1');
      assert.strictEqual(first[s.attribute], s.stored[1], "edit/1's change is undone");
      assert.false(first.hasDirtyAttributes);

      await s.change('autre');
      await visit(s.path(1));
      assert.strictEqual(s.shown(), s.stored[1], 'edit/1 shows the stored value');
      assert.strictEqual(store.peekRecord(s.type, '2')[s.attribute], s.stored[2], "edit/2's change is undone");
      assert.strictEqual(this.server.requests.filter((r) => r.method !== 'GET').length, 0, 'nothing sent');
    });
  }
});
