import { module, test } from 'qunit';
import { visit, currentURL, triggerEvent, click } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { setupOperator, partner, transfer } from 'plovo-manager/tests/helpers/monitoring';

module('Acceptance | server states', function (hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks);

  test('one tile per server that is not ftp, each with its counters', async function (assert) {
    this.server.on('GET', '/api/partners', {
      body: {
        partners: [
          partner(3, 'C'),
          partner(1, 'A', 'q37', { site: 9 }),
          partner(2, 'F', 'ftp'),
          partner(4, 'B', 'gwftp'),
        ],
      },
    });
    this.server.on('GET', '/api/partners/1', { body: { partner: partner(1, 'A', 'q37', { site: 9 }) } });
    this.server.on('GET', '/api/sites/9', { body: { site: { id: 9, name: 'Paris' } } });
    this.server.on('GET', '/api/transferlogs', (req) => {
      const lists = {
        1: [transfer(1, 'running'), transfer(2, 'running'), transfer(3, 'error')],
        3: [transfer(4, 'running'), transfer(5, 'to submit'), transfer(6, 'done'), transfer(7, 'not updated')],
        4: [transfer(8, 'interrupted'), transfer(9, 'canceled'), transfer(10, 'stopped'), transfer(11, 'unknown')],
      };
      return { body: { transferlogs: lists[req.query.get('partner')] } };
    });

    await visit('/monitoring');
    assert.strictEqual(currentURL(), '/monitoring/status');
    const ask = this.server.requestsTo('GET', '/api/partners')[0].query;
    assert.deepEqual(Object.fromEntries(ask), {
      is_server: 'true',
      sort_by: 'hostid',
      is_external: 'false',
      order: 'asc',
    });
    assert.deepEqual(
      [...document.querySelectorAll('[data-test-server]')].map((e) => e.dataset.testServer),
      ['A', 'B', 'C'],
      'by host id, no ftp server',
    );
    assert.deepEqual(
      this.server.requestsTo('GET', '/api/transferlogs').map((r) => r.query.get('partner')).sort(),
      ['1', '3', '4'],
    );
    assert.dom('[data-test-server="A"] [data-test-in-progress]').hasText('2');
    assert.dom('[data-test-server="A"] [data-test-in-progress]').hasClass('text-success');
    assert.dom('[data-test-server="A"] [data-test-in-error]').hasText('1');
    assert.dom('[data-test-server="A"] [data-test-in-error]').hasClass('text-danger');
    assert.dom('[data-test-server="A"] [data-test-head]').hasClass('text-danger');
    assert.dom('[data-test-server="A"] [data-test-site]').hasText('(Paris)');
    assert.dom('[data-test-server="C"] [data-test-in-progress]').hasText('4');
    assert.dom('[data-test-server="C"] [data-test-in-error]').hasText('0');
    assert.dom('[data-test-server="C"] [data-test-head]').doesNotHaveClass('text-danger');
    assert.dom('[data-test-server="B"] [data-test-in-progress]').hasText('0');
    assert.dom('[data-test-server="B"] [data-test-in-error]').hasText('4');
    assert.dom('[data-test-server="A"] .glyphicon-hdd').exists();
    assert.dom('[data-test-server="A"] .pm-server-counters').includesText('En cours');
    assert.dom('[data-test-server="A"] .pm-server-counters').includesText('En erreur');

    await click('[data-test-server="A"] a');
    assert.strictEqual(currentURL(), '/monitoring/active?server=1');
  });

  test('an unreachable server is no link and tells why in a popover', async function (assert) {
    let release;
    const held = new Promise((r) => (release = r));
    this.server.on('GET', '/api/partners', { body: { partners: [partner(1, 'A'), partner(2, 'B')] } });
    this.server.on('GET', '/api/transferlogs', async (req) => {
      if (req.query.get('partner') === '1') {
        await held;
        return { body: { transferlogs: [] } };
      }
      return { status: 502, raw: '{"message":"Get \\"https://b:8088/transfers\\": 401 Unauthorized"}', type: '' };
    });
    const visiting = visit('/monitoring/status');
    await new Promise((r) => setTimeout(r, 300));
    assert.dom('[data-test-server="A"] [data-test-loading]').exists('the loading image while asking');
    assert.dom('[data-test-server="A"] .glyphicon-hdd').doesNotExist();
    release();
    await visiting;

    assert.dom('[data-test-server="B"] a').doesNotExist();
    assert.dom('[data-test-server="B"] .pm-server-unreachable').exists();
    assert.dom('[data-test-server="B"] [data-test-in-progress]').hasText('0');
    assert.dom('[data-test-server="B"] [data-test-in-error]').hasText('0');
    await triggerEvent('[data-test-server="B"] .pm-server-unreachable', 'mouseover');
    assert.dom('.popover.top .popover-content', document.body).hasText(
      'Get "https://b:8088/transfers": 401 Unauthorized',
    );
    await triggerEvent('[data-test-server="B"] .pm-server-unreachable', 'mouseout');
    assert.dom('[data-test-server="A"] a').exists();
  });
});
