import { module, test } from 'qunit';
import { setupTest } from 'plovo-manager/tests/helpers';
import { FakeServer } from 'plovo-manager/tests/helpers/fake-server';
import { settled } from '@ember/test-helpers';
import { parseTime } from 'plovo-manager/transforms/date';

module('Unit | data layer', function (hooks) {
  setupTest(hooks);
  let server;
  hooks.beforeEach(function () {
    server = new FakeServer();
    this.store = this.owner.lookup('service:store');
    this.toaster = this.owner.lookup('service:toaster');
  });
  hooks.afterEach(function () {
    server.shutdown();
  });

  test('each type has its path; every request says X-Requested-With', async function (assert) {
    const cases = [
      ['flow-param', '/api/flow_params', 'flowParams'],
      ['transferlog', '/api/transferlogs', 'transferlogs'],
      ['ldap', '/api/ldaps', 'ldaps'],
      ['site', '/api/sites', 'sites'],
    ];
    for (const [type, path, key] of cases) {
      server.on('GET', path, { body: { [key]: [{ id: 1 }] } });
      const list = await this.store.findAll(type);
      assert.strictEqual(list.length, 1, type);
      const req = server.requestsTo('GET', path)[0];
      assert.ok(req, `${type}: GET ${path}`);
      assert.strictEqual(req.headers.get('X-Requested-With'), 'XMLHttpRequest');
    }
  });

  test('values are converted on reading: numbers to text, text to numbers, RFC 3339 dates', async function (assert) {
    server.on('GET', '/api/traces/4', {
      body: { trace: { id: 4, object_id: 12, user_id: 0, date: '2024-03-05T10:20:30.123456789+01:00' } },
    });
    server.on('GET', '/api/partners/2', { body: { partner: { id: 2, portQ37: '7000', hostid: 'h', type: 'q37' } } });
    const trace = await this.store.findRecord('trace', '4');
    assert.strictEqual(trace.object_id, '12');
    assert.strictEqual(trace.user_id, '0', 'zero is a text too');
    assert.strictEqual(trace.date.toISOString(), '2024-03-05T09:20:30.123Z');
    const partner = await this.store.findRecord('partner', '2');
    assert.strictEqual(partner.portQ37, 7000);
    assert.strictEqual(partner.portQ37Rest, 8088, 'the default of a missing attribute');
    assert.strictEqual(parseTime('2024-03-05T10:20:30Z').toISOString(), '2024-03-05T10:20:30.000Z');
    assert.strictEqual(parseTime('2024-03-05T10:20:30-0230').toISOString(), '2024-03-05T12:50:30.000Z');
  });

  test('sent records: related ids as integers, many-relationships unless the inverse is single', async function (assert) {
    let sent;
    server.on('POST', '/api/flows', (req) => {
      sent = JSON.parse(req.body);
      return { status: 201, body: { flow: { id: 9, ...sent.flow } } };
    });
    const origin = this.store.push({ data: { id: '3', type: 'partner', attributes: { hostid: 'o' } } });
    const dest = this.store.push({ data: { id: 'abc', type: 'partner', attributes: { hostid: 'd' } } });
    const dest2 = this.store.push({ data: { id: '-5', type: 'partner', attributes: { hostid: 'e' } } });
    const flow = this.store.createRecord('flow', { name: 'f', origin, destinations: [dest, dest2] });
    await flow.save();
    assert.strictEqual(sent.flow.origin, 3);
    assert.deepEqual(sent.flow.destinations, ['abc', -5]);
    assert.notOk('id' in sent.flow, 'a new record has no id in its body');
    assert.deepEqual(sent.flow.filewatcherParams, { tls: false, recursive: false, async: true, regex: '.*' });

    let user;
    server.on('PUT', '/api/users/5', (req) => {
      user = JSON.parse(req.body).user;
      return { status: 204 };
    });
    let ldapBody;
    server.on('PUT', '/api/ldaps/1', (req) => {
      ldapBody = JSON.parse(req.body).ldap;
      return { status: 204 };
    });
    this.store.push({
      data: {
        id: '5',
        type: 'user',
        attributes: { login: 'u' },
        relationships: {
          groups: { data: [{ type: 'group', id: '2' }] },
          rights: { data: [{ type: 'right', id: '8' }] },
          source: { data: { type: 'ldap', id: '1' } },
        },
      },
      included: [
        { id: '2', type: 'group', attributes: { name: 'g' } },
        { id: '8', type: 'right', attributes: { action: 'view', target: 'site' } },
        { id: '1', type: 'ldap', attributes: { name: 'dir' } },
      ],
    });
    await this.store.peekRecord('user', '5').save();
    assert.deepEqual(user.groups, [2]);
    assert.deepEqual(user.rights, [8]);
    assert.strictEqual(user.source, 1);
    await this.store.peekRecord('ldap', '1').save();
    assert.notOk('users' in ldapBody, 'an LDAP source never sends its users');
  });

  test('a known record answers at once and is read again behind; lists always ask', async function (assert) {
    let n = 0;
    server.on('GET', '/api/sites/1', () => ({ body: { site: { id: 1, name: `s${++n}` } } }));
    server.on('GET', '/api/sites', { body: { sites: [{ id: 1, name: 'all' }] } });
    const first = await this.store.findRecord('site', '1');
    assert.strictEqual(first.name, 's1');
    const again = await this.store.findRecord('site', '1');
    assert.strictEqual(again.name, 's1', 'the known record at once');
    await settled();
    assert.strictEqual(server.requestsTo('GET', '/api/sites/1').length, 2, 'read again in the background');
    assert.strictEqual(again.name, 's2');
    await this.store.findAll('site');
    await this.store.findAll('site');
    assert.strictEqual(server.requestsTo('GET', '/api/sites').length, 2);
  });

  test('a 400 puts each message under its field, as a list or as a map', async function (assert) {
    server.on('POST', '/api/users', {
      status: 400,
      body: {
        errors: [
          { detail: 'Ce champ est obligatoire', source: { pointer: 'data/attributes/login' } },
          { detail: 'Trop long', source: { pointer: 'data/attributes/firstname' } },
          { detail: 'Encore', source: { pointer: 'data/attributes/login' } },
        ],
      },
    });
    const user = this.store.createRecord('user', { login: '' });
    const error = await user.save().catch((e) => e);
    assert.strictEqual(error.status, 400);
    assert.deepEqual(
      user.errors.errorsFor('login').map((e) => e.message),
      ['Ce champ est obligatoire', 'Encore'],
    );
    assert.deepEqual(
      user.errors.errorsFor('firstname').map((e) => e.message),
      ['Trop long'],
    );

    server.on('DELETE', '/api/groups/3', { status: 400, body: { errors: { last_admin: ['Dernier groupe admin'] } } });
    const group = this.store.push({ data: { id: '3', type: 'group', attributes: { name: 'admins' } } });
    const refused = await group.destroyRecord().catch((e) => e);
    assert.strictEqual(refused.status, 400);
    assert.deepEqual(refused.payload, { errors: { last_admin: ['Dernier groupe admin'] } }, 'the body as sent');
    assert.deepEqual(refused.errors[0].detail, 'Dernier groupe admin');
  });

  test('404 and 500 add their notification; other statuses reject with the body', async function (assert) {
    server.on('GET', '/api/sites/999', { status: 404, raw: 'Ce site n\'existe pas', type: 'text/plain' });
    server.on('GET', '/api/flows', { status: 500, raw: 'boom', type: 'text/plain' });
    server.on('GET', '/api/links', { status: 409, body: { why: 'conflict' } });
    const e404 = await this.store.findRecord('site', '999').catch((e) => e);
    assert.strictEqual(e404.status, 404);
    const e500 = await this.store.findAll('flow').catch((e) => e);
    assert.strictEqual(e500.status, 500);
    assert.deepEqual(
      this.toaster.toasts.map((t) => [t.level, t.msg]),
      [
        ['danger', "La ressource demandée n'a pas été trouvée sur le serveur."],
        ['danger', "Une erreur s'est produite sur le serveur. Veuillez réesayer ultérieurement."],
      ],
    );
    const e409 = await this.store.findAll('link').catch((e) => e);
    assert.strictEqual(e409.status, 409);
    assert.deepEqual(e409.payload, { why: 'conflict' });
    assert.strictEqual(this.toaster.toasts.length, 2, 'no notification for it');
  });

  test('rollback undoes attributes, single and many relationships; a save answered 204 is the new reference', async function (assert) {
    this.store.push({
      data: [
        { id: '1', type: 'partner', attributes: { hostid: 'a' } },
        { id: '2', type: 'partner', attributes: { hostid: 'b' } },
        { id: '3', type: 'partner', attributes: { hostid: 'c' } },
        {
          id: '7',
          type: 'flow',
          attributes: { name: 'f' },
          relationships: {
            origin: { data: { type: 'partner', id: '1' } },
            destinations: { data: [{ type: 'partner', id: '2' }] },
          },
        },
      ],
    });
    const flow = this.store.peekRecord('flow', '7');
    const [p1, p2, p3] = ['1', '2', '3'].map((id) => this.store.peekRecord('partner', id));
    flow.name = 'changed';
    flow.origin = p3;
    flow.destinations = [p1, p3];
    flow.rollback();
    assert.strictEqual(flow.name, 'f');
    assert.strictEqual(flow.belongsTo('origin').id(), '1');
    assert.deepEqual(flow.hasMany('destinations').ids(), ['2']);

    server.on('PUT', '/api/flows/7', { status: 204 });
    flow.origin = p2;
    flow.destinations = [p3];
    await flow.save();
    flow.rollback();
    assert.strictEqual(flow.belongsTo('origin').id(), '2', 'the saved origin stays');
    assert.deepEqual(flow.hasMany('destinations').ids(), ['3'], 'the saved destinations stay');
    void p2;
  });

  test('derived properties', async function (assert) {
    const s = this.store;
    const q37server = s.createRecord('partner', { type: 'q37', isServer: true, hostid: 'zz', additionalData: { appName: 'pay' } });
    const q37client = s.createRecord('partner', { type: 'q37', isServer: false, hostid: 'aa' });
    const gw = s.createRecord('partner', { type: 'gwsftp', hostid: 'mm' });
    assert.true(q37server.isQ37Server);
    assert.false(q37client.isQ37Server);
    assert.true(gw.isQ37Server);
    const flow = s.createRecord('flow', { origin: q37server, destinations: [q37server, q37client] });
    assert.strictEqual(flow.originApp, '(pay)');
    assert.strictEqual(flow.destinationNames, 'zz, aa');
    assert.strictEqual(flow.destinationNamesApps, 'aa, zz (pay)');
    assert.true(flow.canHaveFilewatcher);
    const s1 = s.createRecord('site', { name: 'Paris' });
    const s2 = s.createRecord('site', { name: 'Lyon', autosync: true });
    assert.false(s2.isEditable);
    const link = s.createRecord('link', { site1: s1, site2: s2, connection: 2 });
    assert.strictEqual(link.label, 'Lyon -> Paris');
    link.connection = 0;
    assert.strictEqual(link.label, 'Paris <-> Lyon');
    const t = s.createRecord('transferlog', { status: 'error', origin: q37server, destination: gw });
    assert.true(t.canBeRestarted);
    assert.false(t.canBeStopped);
    assert.true(t.canBeHidden);
    const user = s.createRecord('user');
    const pw = user.passwordAutogen();
    assert.ok(/^[A-Za-z0-9]{10}$/.test(pw), pw);
    assert.strictEqual(user.passwordGen, pw);
  });
});
