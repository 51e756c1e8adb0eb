import { module, test } from 'qunit';
import { visit, click, fillIn, findAll } from '@ember/test-helpers';
import moment from 'moment';
import jQuery from 'plovo-manager/vendor/jquery-global';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { setupOperator, partner, servePartners, transfer, windowOpensOf } from 'plovo-manager/tests/helpers/monitoring';

function flowlog(id, extra = {}) {
  return {
    id,
    filename: `flow-file-${id}.txt`,
    flow_id: 3,
    flowname: 'daily',
    origin_hostid: 'A',
    destination_hostid: 'B, C',
    status: 'done',
    origin_id: 1,
    duration: 1,
    size: 2048,
    destinations: [],
    starttime: '2024-01-15T09:00:00Z',
    endtime: '2024-01-15T09:30:00Z',
    ...extra,
  };
}

// The query of a list's first page of 15 rows, latest first by `sortBy`,
// with the status filter and any other filters.
function firstPage(sortBy, status, filters = {}) {
  return { limit: '15', offset: '0', sort_by: sortBy, order: 'desc', status, ...filters };
}

function lastQuery(server, path) {
  const asked = server.requestsTo('GET', path);
  return Object.fromEntries(asked[asked.length - 1].query);
}

async function choosePeriod(from, to) {
  for (const [selector, date] of [
    ['[data-test-period] [data-test-from]', from],
    ['[data-test-period] [data-test-to]', to],
  ]) {
    const picker = jQuery(selector).data('DateTimePicker');
    picker.show();
    picker.date(moment(date));
    picker.hide();
  }
  await new Promise((r) => setTimeout(r, 0));
}

module('Acceptance | flow and transfer history', function (hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks);

  test('the flow history pages, sorts and filters on the server', async function (assert) {
    this.server.on('GET', '/api/flowlogs', (req) => {
      const offset = Number(req.query.get('offset') ?? 0);
      return {
        body: {
          flowlogs: Array.from({ length: 15 }, (_, i) => flowlog(offset + i + 1)),
          meta: { total: 40 },
        },
      };
    });
    await visit('/monitoring/history');
    assert.dom('h1').hasText('Flux');
    assert.deepEqual(lastQuery(this.server, '/api/flowlogs'), firstPage('endtime', '[0,4,6]'));
    assert.dom('[data-test-flow]').exists({ count: 15 });
    assert.dom('[data-test-page-count]').hasText('3');
    assert.dom('[data-test-filters]').doesNotExist('the panel is hidden on entering');

    await click('[data-test-page-next]');
    assert.strictEqual(lastQuery(this.server, '/api/flowlogs').offset, '15');
    await click('[data-test-sort-header="size"]');
    assert.deepEqual(
      lastQuery(this.server, '/api/flowlogs'),
      firstPage('size', '[0,4,6]'),
      'a sort change goes back to page 1',
    );

    await click('[data-test-filters-toggle]');
    assert.dom('[data-test-filters-toggle]').hasText('Masquer');
    await fillIn('[data-test-filter="filename"]', 'rep');
    await fillIn('[data-test-filter="origin_hostid"]', 'A');
    await fillIn('[data-test-filter="status"]', '4');
    assert.deepEqual(
      findAll('[data-test-filter="status"] option').map((o) => o.textContent.trim()),
      ['Statut', 'Inconnu', 'Erreur', 'Terminé'],
    );
    await choosePeriod(new Date(Date.UTC(2024, 0, 15, 9)), new Date(Date.UTC(2024, 0, 15, 10)));
    await click('[data-test-page-next]');
    await click('[data-test-filter-button]');
    const filters = {
      filename: 'rep',
      origin_hostid: 'A',
      starttime: '2024-01-15T08:59:59.000Z',
      endtime: '2024-01-15T10:00:01.000Z',
    };
    assert.deepEqual(
      lastQuery(this.server, '/api/flowlogs'),
      firstPage('size', '4', filters),
      'a filter goes back to page 1',
    );

    const [opened] = await windowOpensOf(() => click('[data-test-export]'));
    const [path, query] = opened[0].split('?');
    assert.strictEqual(path, '/api/flowlogs');
    assert.strictEqual(opened[1], '_blank');
    assert.deepEqual(
      Object.fromEntries(new URLSearchParams(query)),
      { sort_by: 'size', order: 'desc', status: '4', ...filters, format: 'csv' },
      'the export carries filters and sort, neither limit nor offset',
    );

    await click('[data-test-reset]');
    assert.deepEqual(lastQuery(this.server, '/api/flowlogs'), firstPage('size', '[0,4,6]'));
    assert.dom('[data-test-filter="filename"]').hasValue('');
  });

  test('a flow row shows its hops and hides the others; clicked again it asks them again', async function (assert) {
    this.server.on('GET', '/api/flowlogs', { body: { flowlogs: [flowlog(1), flowlog(2)], meta: { total: 2 } } });
    this.server.on('GET', '/api/transferlogs', (req) => ({
      body: {
        transferlogs: req.query.get('flow_log_id') === '1' ? [transfer(11, 'error', { origin: 1, destination: 2 })] : [],
      },
    }));
    servePartners(this.server, [partner(1, 'A'), partner(2, 'B', 'gwftp')]);
    await visit('/monitoring/history');
    await click('[data-test-flow="1"]');
    assert.deepEqual(lastQuery(this.server, '/api/transferlogs'), {
      flow_log_id: '1',
      sort_by: 'starttime',
      order: 'asc',
      status: '[4,6]',
    });
    assert.dom('[data-test-flow="1"]').hasClass('expanded');
    assert.dom('[data-test-hops-row]').hasClass('expanded');
    assert.dom('[data-test-flow="1"] .glyphicon-chevron-down').exists();
    assert.dom('[data-test-hop="11"]').exists();
    assert.dom('[data-test-hop="11"] [data-test-action]').exists({ count: 1 });
    assert.dom('[data-test-hop="11"] [data-test-action="restart"]').hasAttribute('title', 'Reprendre');
    assert.dom('[data-test-hop="11"] [data-test-action="restart"]').isEnabled();

    await click('[data-test-flow="2"]');
    assert.dom('[data-test-hop="11"]').doesNotExist('the other hops are hidden');
    assert.dom('[data-test-no-hops]').hasText('Aucun transfert relatif à ce flux...');
    assert.dom('[data-test-flow="1"]').doesNotHaveClass('expanded');
    const before = this.server.requestsTo('GET', '/api/transferlogs').length;
    await click('[data-test-flow="2"]');
    assert.strictEqual(this.server.requestsTo('GET', '/api/transferlogs').length, before + 1);
    assert.dom('[data-test-no-hops]').exists('still shown');
  });

  test('no flow: one row over nine columns; leaving empties the filters', async function (assert) {
    this.server.on('GET', '/api/flowlogs', { body: { flowlogs: [], meta: { total: 0 } } });
    this.server.on('GET', '/api/transferlogs', { body: { transferlogs: [], meta: { total: 0 } } });
    await visit('/monitoring/history');
    assert.dom('[data-test-no-results]').hasText('Aucun résultat');
    assert.dom('[data-test-no-results]').hasAttribute('colspan', '9');
    await click('[data-test-filters-toggle]');
    await fillIn('[data-test-filter="flowname"]', 'x');
    await visit('/monitoring/transfers');
    await visit('/monitoring/history');
    assert.dom('[data-test-filters]').doesNotExist();
    assert.strictEqual(lastQuery(this.server, '/api/flowlogs').flowname, undefined);
  });

  test('the transfer history: its statuses, the hash filter and line, restart only', async function (assert) {
    this.server.on('GET', '/api/transferlogs', {
      body: {
        transferlogs: [
          transfer(1, 'error', { fileinfo: { hash: 'abc123' } }),
          transfer(2, 'done'),
        ],
        meta: { total: 2 },
      },
    });
    servePartners(this.server, [partner(1, 'A'), partner(2, 'B')]);
    await visit('/monitoring/transfers');
    assert.dom('h1').hasText('Transferts');
    assert.deepEqual(lastQuery(this.server, '/api/transferlogs'), firstPage('endtime', '[0,4,6,98,99]'));
    assert.dom('[data-test-transfer="1"] [data-test-hash]').hasText('(abc123)');
    assert.dom('[data-test-transfer="2"] [data-test-hash]').doesNotExist();
    assert.dom('[data-test-transfer="1"] [data-test-action]').exists({ count: 1 });
    assert.dom('[data-test-transfer="1"] [data-test-action="restart"]').isEnabled();
    assert.dom('[data-test-transfer="2"] [data-test-action="restart"]').isDisabled();
    assert.deepEqual(
      findAll('[data-test-sort-header]').map((e) => e.dataset.testSortHeader),
      ['status', 'filename', 'rulename', 'origin_hostid', 'destination_hostid', 'starttime', 'endtime', 'size'],
    );

    await click('[data-test-filters-toggle]');
    assert.deepEqual(
      findAll('[data-test-filter="status"] option').map((o) => o.textContent.trim()),
      ['Statut', 'Inconnu', 'Erreur', 'Terminé', 'Annulé', 'Arrêté'],
    );
    await fillIn('[data-test-filter="fileinfo_hash"]', 'abc');
    await fillIn('[data-test-filter="status"]', '99');
    await click('[data-test-filter-button]');
    assert.deepEqual(
      lastQuery(this.server, '/api/transferlogs'),
      firstPage('endtime', '99', { fileinfo_hash: 'abc' }),
    );
    const [[opened]] = await windowOpensOf(() => click('[data-test-export]'));
    assert.strictEqual(
      opened,
      '/api/transferlogs?order=desc&sort_by=endtime&fileinfo_hash=abc&status=99&format=csv',
    );
  });
});
