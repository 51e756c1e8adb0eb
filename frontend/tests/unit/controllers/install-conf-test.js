import { module, test } from 'qunit';
import { setupTest } from 'plovo-manager/tests/helpers';
import { FakeServer } from 'plovo-manager/tests/helpers/fake-server';

module('Unit | Controller | install-conf', function (hooks) {
  setupTest(hooks);
  let server;
  let timers;
  let original;
  hooks.beforeEach(function () {
    server = new FakeServer();
    timers = [];
    original = window.setTimeout;
    window.setTimeout = (fn, ms) => timers.push({ fn, ms }) && timers.length;
  });
  hooks.afterEach(function () {
    window.setTimeout = original;
    server.shutdown();
  });

  test('polls 2 s after each answer, never after "done"; done without "error" is red', async function (assert) {
    const c = this.owner.lookup('controller:install-conf');
    const answers = [
      { state: 'running', message: 'line 1\n' },
      { state: 'done', message: '[ERREUR] échec\n' },
    ];
    server.on('GET', '/api/install-conf', (req) =>
      req.query.get('id') ? { body: answers.shift() } : { body: { state: 'started', id: 'j1' } },
    );
    await c.start();
    assert.true(c.running);
    assert.deepEqual(timers.map((t) => t.ms), [2000]);
    await timers.shift().fn();
    assert.strictEqual(c.output, 'line 1\n');
    assert.strictEqual(timers.length, 1, 'the next poll after the answer');
    await timers.shift().fn();
    assert.false(c.running);
    assert.strictEqual(c.state, 'error', 'no "error" member is a failure');
    assert.strictEqual(c.output, 'line 1\n[ERREUR] échec\n');
    assert.strictEqual(timers.length, 0, 'no poll after done');
    assert.strictEqual(server.requestsTo('GET', '/api/install-conf').length, 3);
    assert.strictEqual(server.requests[1].headers.get('X-Requested-With'), 'XMLHttpRequest');
  });

  test('done with a null error is green; a failed poll changes nothing and polling goes on', async function (assert) {
    const c = this.owner.lookup('controller:install-conf');
    let n = 0;
    server.on('GET', '/api/install-conf', (req) => {
      if (!req.query.get('id')) return { body: { state: 'started', id: 'j2' } };
      n++;
      return n === 1 ? { status: 500, raw: 'x' } : { body: { state: 'done', error: null, message: 'ok' } };
    });
    await c.start();
    await timers.shift().fn();
    assert.true(c.running, 'still running after a failed poll');
    assert.strictEqual(timers.length, 1);
    await timers.shift().fn();
    assert.strictEqual(c.state, 'success');
    assert.strictEqual(c.output, 'ok');
  });
});
