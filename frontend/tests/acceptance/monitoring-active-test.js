import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, findAll, find } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { setupOperator, partner, servePartners, transfer } from 'plovo-manager/tests/helpers/monitoring';

const SERVERS = [partner(1, 'A'), partner(2, 'B', 'gwftp'), partner(5, 'F', 'ftp'), partner(6, 'CL', 'q37', { isServer: false })];

function rowIds() {
  return findAll('[data-test-transfer]').map((e) => Number(e.dataset.testTransfer));
}

module('Acceptance | live transfer list', function (hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks);

  hooks.beforeEach(function () {
    this.server.on('GET', '/api/partners', { body: { partners: SERVERS } });
    servePartners(this.server, SERVERS);
  });

  test('40 transfers: 15 a page, 3 pages, sorted in the browser over all of them', async function (assert) {
    const list = Array.from({ length: 40 }, (_, i) => transfer(i + 1, 'running', { size: ((i * 7) % 40) * 100 + 1 }));
    this.server.on('GET', '/api/transferlogs', { body: { transferlogs: list } });
    await visit('/monitoring/active?server=1');

    const ask = this.server.requestsTo('GET', '/api/transferlogs');
    assert.strictEqual(ask.length, 1);
    assert.deepEqual(Object.fromEntries(ask[0].query), { partner: '1', sort_by: 'endtime', order: 'desc' });
    assert.dom('[data-test-transfer]').exists({ count: 15 });
    assert.dom('[data-test-page-count]').hasText('3');
    const byEnd = [...list].sort((a, b) => (a.endtime < b.endtime ? 1 : a.endtime > b.endtime ? -1 : 0));
    assert.deepEqual(rowIds().map((id) => list[id - 1].endtime), byEnd.slice(0, 15).map((t) => t.endtime), 'newest end first');

    await click('[data-test-sort-header="size"]');
    const bySize = [...list].sort((a, b) => b.size - a.size).map((t) => t.id);
    assert.deepEqual(rowIds(), bySize.slice(0, 15), 'the largest of all 40 first (the direction kept)');
    await click('[data-test-page-next]');
    await click('[data-test-page-next]');
    assert.deepEqual(rowIds(), bySize.slice(30), 'the last page holds the 10 smallest');
    await click('[data-test-sort-header="size"]');
    assert.deepEqual(rowIds(), [...bySize].reverse().slice(0, 15), 'turned round, back to page 1');
    assert.dom('[data-test-page-input]').hasValue('1');

    const row = find('[data-test-transfer]');
    assert.dom('td:nth-child(6)', row).hasText(/^\d+\.\d (o|Ko)$/);
    assert.dom('td:nth-child(9)', row).hasText('2.0 Ko/s');
    assert.dom('td:nth-child(7)', row).hasText(/^\d\d\/\d\d\/2024 \d\d:\d\d:\d\d$/);
    assert.dom('td:nth-child(3) .pm-ellipsis', row).hasAttribute('title', /^file-\d{3}\.txt$/);
    assert.dom('td:nth-child(1) span.label', row).hasAttribute('title', /^info \d+$/);
  });

  test('the server choice lists the servers that are not ftp; a change asks the new list', async function (assert) {
    this.server.on('GET', '/api/transferlogs', (req) => ({
      body: { transferlogs: req.query.get('partner') === '1' ? [transfer(1, 'running')] : [transfer(2, 'error'), transfer(3, 'error')] },
    }));
    await visit('/monitoring/active?server=1');
    const options = findAll('[data-test-server-choice] option').map((o) => o.textContent.trim());
    assert.deepEqual(options, ['Sélectionnez un serveur', 'A', 'B']);
    assert.dom('[data-test-server-choice]').hasValue('1');
    const store = this.owner.lookup('service:store');
    assert.strictEqual(store.peekAll('transferlog').length, 1);

    await fillIn('[data-test-server-choice]', '2');
    assert.strictEqual(currentURL(), '/monitoring/active?server=2');
    assert.deepEqual(rowIds(), [3, 2]);
    assert.deepEqual(
      store.peekAll('transferlog').map((r) => r.id).sort(),
      ['2', '3'],
      'the transfers of the other server left the store',
    );
    await click('[data-test-refresh]');
    assert.strictEqual(this.server.requestsTo('GET', '/api/transferlogs').length, 3);
    assert.dom('[data-test-refresh]').hasText('Rafraîchir');
  });

  test('without a server only the choice is shown and no transfer list is asked', async function (assert) {
    for (const url of ['/monitoring/active', '/monitoring/active?server=0', '/monitoring/active?server=x']) {
      await visit(url);
      assert.dom('[data-test-server-choice]').hasValue('', url);
      assert.dom('[data-test-live]').doesNotExist();
    }
    await click('[data-test-refresh]');
    assert.strictEqual(this.server.requestsTo('GET', '/api/transferlogs').length, 0);
  });

  test('rows while loading, on failure and when empty', async function (assert) {
    this.server.on('GET', '/api/transferlogs', { status: 502, raw: '{"message":"unreachable"}' });
    await visit('/monitoring/active?server=1');
    assert.dom('[data-test-unreachable]').hasText(
      'Le serveur est injoignable. Il est impossible de récupérer les transferts en cours.',
    );
    assert.dom('[data-test-row-message]').hasText('Erreur de chargement');

    this.server.on('GET', '/api/transferlogs', { body: { transferlogs: [] } });
    await click('[data-test-refresh]');
    assert.dom('[data-test-unreachable]').doesNotExist();
    assert.dom('[data-test-row-message]').hasText('Aucun transfert en cours');

    let release;
    this.server.on('GET', '/api/transferlogs', async () => {
      await new Promise((r) => (release = r));
      return { body: { transferlogs: [] } };
    });
    const refreshing = click('[data-test-refresh]');
    await new Promise((r) => setTimeout(r, 100));
    assert.dom('[data-test-row-message]').hasText('Chargement en cours');
    release();
    await refreshing;
  });

  test('buttons by status and partner types; hide removes the row, a refusal keeps it', async function (assert) {
    const parts = [partner(1, 'A'), partner(2, 'B', 'gwftp'), partner(3, 'S', 'sftp'), partner(4, 'C', 'q37', { isServer: false })];
    servePartners(this.server, parts);
    // [status, origin, destination, restart, stop, cancel, hide]
    const cases = [
      ['error', 1, 2, true, false, false, true],
      ['stopped', 1, 1, true, false, false, true],
      ['interrupted', 2, 1, true, false, false, true],
      ['error', 1, 3, false, false, false, true],
      ['error', 4, 1, false, false, false, true],
      ['running', 1, 3, false, true, true, false],
      ['running', 3, 4, false, false, false, false],
      ['canceled', 1, 2, false, false, false, true],
      ['done', 1, 2, false, false, false, false],
      ['to submit', 1, 2, false, false, false, false],
    ];
    const list = cases.map(([status, origin, destination], i) =>
      transfer(i + 1, status, { origin, destination, endtime: `2024-01-15T10:${String(59 - i).padStart(2, '0')}:00Z` }),
    );
    this.server.on('GET', '/api/transferlogs', { body: { transferlogs: list } });
    await visit('/monitoring/active?server=1');
    cases.forEach(([status, o, d, ...enabled], i) => {
      const row = `[data-test-transfer="${i + 1}"]`;
      ['restart', 'stop', 'cancel', 'hide'].forEach((action, k) => {
        const button = `${row} [data-test-action="${action}"]`;
        if (enabled[k]) assert.dom(button).isEnabled(`${status} ${o}->${d} ${action}`);
        else assert.dom(button).isDisabled(`${status} ${o}->${d} ${action}`);
      });
    });

    this.server.on('POST', '/api/transfer/1/hide', { status: 202, raw: '' });
    await click('[data-test-transfer="1"] [data-test-action="hide"]');
    assert.dom('[data-test-transfer="1"]').doesNotExist('the hidden row is gone');
    this.server.on('POST', '/api/transfer/2/restart', { status: 502, raw: '{"message":"x"}' });
    await click('[data-test-transfer="2"] [data-test-action="restart"]');
    assert.dom('[data-test-transfer="2"]').exists('a refused action keeps the row');
    assert.dom('[data-test-transfer="2"] span.label').hasText('Arrêté');
    assert.dom('[data-test-toasts]').includesText("Une erreur s'est produite durant l'envoi de la demande de reprise");
  });
});
