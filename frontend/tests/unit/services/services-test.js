import { module, test } from 'qunit';
import { setupTest } from 'plovo-manager/tests/helpers';
import { settled } from '@ember/test-helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

module('Unit | services', function (hooks) {
  setupTest(hooks);
  let server;
  let saved;
  hooks.beforeEach(function () {
    server = new FakeServer();
    saved = window.PMData;
    window.PMData = {
      currentUser: 0,
      defaultLocale: 'en-us',
      locales: [
        { id: 'en-us', name: 'American English' },
        { id: 'fr-fr', name: 'français' },
      ],
      versions: { num: '1.0.0', date: 'd', commit: 'c' },
    };
  });
  hooks.afterEach(function () {
    server.shutdown();
    window.PMData = saved;
  });

  test('current-user: authenticate posts a form, reads the user; the language rule', async function (assert) {
    const cu = this.owner.lookup('service:current-user');
    const intl = this.owner.lookup('service:intl');
    server.on('POST', '/ajax/authenticate', { body: { uid: 7 } });
    server.on('GET', '/api/users/7', userAnswer({ language: 'fr-fr', rights: [['view', 'site'], ['delete', 'partner']] }));
    assert.true(cu.isAnonymous);
    await cu.authenticate('operator1', 'p&ss=1');
    const post = server.requestsTo('POST', '/ajax/authenticate')[0];
    assert.strictEqual(post.headers.get('Content-Type'), 'application/x-www-form-urlencoded; charset=UTF-8');
    assert.strictEqual(post.body, 'login=operator1&password=p%26ss%3D1');
    assert.false(cu.isAnonymous);
    assert.strictEqual(intl.primaryLocale, 'fr-fr');
    const rights = [
      [['view', 'site'], true],
      [['*', 'site'], true],
      [['edit', 'site'], false],
      [['site.view'], true],
      [['partner.*'], true],
      [['flow.*'], false],
      [['administration.*'], false],
    ];
    for (const [args, expected] of rights) assert.strictEqual(cu.hasRight(...args), expected, args.join(' '));

    server.on('GET', '/api/users/7', userAnswer({ language: 'de' }));
    await cu.reload();
    assert.strictEqual(intl.primaryLocale, 'en-us', 'an unknown language gives the default one');
  });

  test('current-user: any failure of authenticate rejects', async function (assert) {
    const cu = this.owner.lookup('service:current-user');
    for (const answer of [{ status: 401, raw: 'no' }, { status: 200, raw: 'not json', type: 'text/html' }, new TypeError('network')]) {
      server.on('POST', '/ajax/authenticate', answer);
      await assert.rejects(cu.authenticate('a', 'b'));
      assert.true(cu.isAnonymous);
    }
  });

  test('current-user: logout forgets the user and the records whatever the answer; a failure adds the server-error toast', async function (assert) {
    const cu = this.owner.lookup('service:current-user');
    const store = this.owner.lookup('service:store');
    const toaster = this.owner.lookup('service:toaster');
    server.on('POST', '/ajax/authenticate', { body: { uid: 7 } });
    server.on('GET', '/api/users/7', userAnswer({ rights: [['view', 'site']] }));
    server.on('POST', '/ajax/logout', { status: 500, raw: 'down' });
    window.PMData.currentUser = 7;
    await cu.authenticate('a', 'b');
    store.push({ data: { id: '1', type: 'site', attributes: { name: 's' } } });
    await assert.rejects(cu.logout());
    await settled();
    assert.true(cu.isAnonymous);
    assert.strictEqual(store.peekAll('site').length, 0, 'the store is empty');
    assert.strictEqual(window.PMData.currentUser, 0);
    assert.deepEqual(
      toaster.toasts.map((t) => [t.level, t.msg]),
      [['danger', "Une erreur s'est produite sur le serveur. Veuillez réesayer ultérieurement."]],
    );
  });

  test('toaster: four levels, each leaves after 4000 ms', function (assert) {
    const toaster = this.owner.lookup('service:toaster');
    const timers = [];
    const original = window.setTimeout;
    window.setTimeout = (fn, ms) => {
      timers.push([fn, ms]);
      return 0;
    };
    try {
      toaster.info('i');
      toaster.warning('w');
      toaster.error('e');
      toaster.success('s');
    } finally {
      window.setTimeout = original;
    }
    assert.deepEqual(
      toaster.toasts.map((t) => [t.level, t.msg, t.dismissable]),
      [
        ['info', 'i', true],
        ['warning', 'w', true],
        ['danger', 'e', true],
        ['success', 's', true],
      ],
    );
    assert.deepEqual(timers.map(([, ms]) => ms), [4000, 4000, 4000, 4000]);
    timers[0][0]();
    assert.deepEqual(toaster.toasts.map((t) => t.msg), ['w', 'e', 's']);
  });

  test('tasks-list: read once, empty on failure', async function (assert) {
    server.on('GET', '/ajax/templates/tasks-list', { status: 500, raw: 'x' });
    const failed = this.owner.lookup('service:tasks-list');
    await failed.loaded;
    assert.deepEqual(failed.tasksList, []);
  });

  test('tasks-list: takes the answer', async function (assert) {
    server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: [{ name: 'COPY' }] } });
    const tasks = this.owner.lookup('service:tasks-list');
    await tasks.loaded;
    assert.deepEqual(tasks.tasksList, [{ name: 'COPY' }]);
    assert.strictEqual(server.requestsTo('GET', '/ajax/templates/tasks-list').length, 1);
  });
});
