import { module, test } from 'qunit';
import { visit, click, fillIn, find, findAll } from '@ember/test-helpers';
import moment from 'moment';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { setupOperator, windowOpensOf } from 'plovo-manager/tests/helpers/monitoring';

function day(offsetDays, extra = {}) {
  return {
    b: moment().startOf('day').subtract(offsetDays, 'days').format(),
    t: 1,
    o: 1,
    k: 0,
    v: 100,
    d: 1e9,
    oh: 'A',
    dh: 'B',
    ...extra,
  };
}

function lastQuery(server) {
  const asked = server.requestsTo('GET', '/api/reports/data');
  return Object.fromEntries(asked[asked.length - 1].query);
}

module('Acceptance | reports', function (hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks, [['access', 'reporting']]);

  test('the first display asks the day view of the last month with empty filters', async function (assert) {
    this.server.on('GET', '/api/reports/data', { body: { data: [] } });
    await visit('/reports/main');
    const q = lastQuery(this.server);
    assert.deepEqual(q, {
      fromDate: moment().subtract(1, 'month').startOf('day').format('YYYY-MM-DDTHH:mm:ssZ'),
      toDate: moment().endOf('day').format('YYYY-MM-DDTHH:mm:ssZ'),
      fromInst: '',
      toInst: '',
      fromApp: '',
      toApp: '',
      period: 'day',
    });
    assert.true(q.toDate.includes('T23:59:59'));
    assert.dom('h1').hasText('Rapports');
    assert.dom('[data-test-sidebar] a').hasText('Rapports (transferts)');

    assert.dom('[data-test-chart] rect.bar').doesNotExist('an empty period has no bar');
    assert.dom('[data-test-counter="errors"]').hasText('0');
    assert.dom('[data-test-counter="count"]').hasText('0');
    await click('[data-test-view="table"]');
    assert.dom('[data-test-report-table]').exists();
    assert.dom('[data-test-report-row]').doesNotExist();
    await click('[data-test-view="diagram"]');
    assert.dom('[data-test-chart]').doesNotExist();
    assert.dom('[data-test-view="table"]').hasClass('active');
    assert.dom('[data-test-view="diagram"]').doesNotHaveClass('active');
  });

  test('rows of one day from two host ids make one bar with their sum; the table lists the days oldest first', async function (assert) {
    this.server.on('GET', '/api/reports/data', {
      body: {
        data: [
          day(2, { t: 3, o: 2, k: 1, oh: 'A', dh: 'B' }),
          day(2, { t: 4, o: 4, k: 0, oh: 'C', dh: 'B' }),
          day(1, { t: 1, o: 1, k: 0 }),
          day(40, { t: 9, o: 9, k: 0 }),
        ],
      },
    });
    await visit('/reports/main');
    assert.dom('[data-test-chart] rect.bar').exists({ count: 2 }, 'one bar per day of the period');
    const titles = findAll('[data-test-chart] rect.bar title').map((e) => e.textContent);
    const label = moment().startOf('day').subtract(2, 'days').locale('fr').format('D MMMM YYYY');
    assert.true(titles.includes(`${label}: \nNombre de transferts -> 7`), titles.join(' | '));
    assert.dom('[data-test-counter="errors"]').hasText('1');
    assert.dom('[data-test-counter="count"]').hasText('17');

    await click('[data-test-view="table"]');
    const rows = findAll('[data-test-report-row]').map((r) => [...r.cells].map((c) => c.textContent.trim()));
    assert.deepEqual(
      rows.map((r) => r.slice(0, 3)),
      [
        [label, '7', '1'],
        [moment().startOf('day').subtract(1, 'days').locale('fr').format('D MMMM YYYY'), '1', '0'],
      ],
      'only the days within the period, oldest first',
    );
  });

  test('the counters of each measure', async function (assert) {
    this.server.on('GET', '/api/reports/data', {
      body: {
        data: [
          day(3, { t: 100, o: 90, k: 10, v: 0, d: 0 }),
          day(2, { t: 10, o: 10, k: 0, v: 10000000, d: 20000000000 }),
        ],
      },
    });
    await visit('/reports/main');
    assert.deepEqual(
      findAll('[data-test-measure] option').map((o) => o.textContent.trim()),
      ['Nombre', 'Volume', 'Taille', 'Durée', 'Débit', 'Statut'],
    );
    await fillIn('[data-test-measure]', 'statusrep');
    assert.dom('[data-test-counter="pok"]').hasText('90,91%');
    assert.dom('[data-test-counter="pko"]').hasText('9,09%');
    assert.dom('[data-test-chart] rect.bar').exists({ count: 4 }, 'the error share stacked on the done share');
    await fillIn('[data-test-measure]', 'vol');
    assert.dom('[data-test-counter="vol"]').hasText('9.5 Mo');
    await fillIn('[data-test-measure]', 'meandur');
    assert.dom('[data-test-counter="meandur"]').hasText('0s');
    await fillIn('[data-test-measure]', 'meanspeed');
    assert.dom('[data-test-counter="meanspeed"]').hasText('488.3 Ko/s');
  });

  test('90 done of 100; ten 2-second transfers of 1 000 000 bytes', async function (assert) {
    this.server.on('GET', '/api/reports/data', { body: { data: [day(3, { t: 100, o: 90, k: 10 })] } });
    await visit('/reports/main');
    await fillIn('[data-test-measure]', 'statusrep');
    assert.dom('[data-test-counter="pok"]').hasText('90,00%');
    assert.dom('[data-test-counter="pko"]').hasText('10,00%');
    const title = find('[data-test-chart] rect.bar title').textContent;
    assert.true(title.endsWith('\nEn erreur -> 10,00%\nTerminés -> 90,00%'), title);

    this.server.on('GET', '/api/reports/data', {
      body: { data: [day(3, { t: 10, o: 10, k: 0, v: 10000000, d: 20000000000 })] },
    });
    await click('[data-test-filters-toggle]');
    await click('[data-test-filter-button]');
    await fillIn('[data-test-measure]', 'meandur');
    assert.dom('[data-test-counter="meandur"]').hasText('2s');
    await fillIn('[data-test-measure]', 'meanspeed');
    assert.dom('[data-test-counter="meanspeed"]').hasText('488.3 Ko/s');
    await fillIn('[data-test-measure]', 'meanvol');
    assert.dom('[data-test-counter="meanvol"]').hasText('976.6 Ko');
  });

  test('a new periodicity rounds the period without a request; Filtrer loads, Exporter opens, Réinitialiser does not load', async function (assert) {
    this.server.on('GET', '/api/reports/data', { body: { data: [] } });
    await visit('/reports/main');
    await click('[data-test-filters-toggle]');
    const asked = () => this.server.requestsTo('GET', '/api/reports/data').length;
    assert.strictEqual(asked(), 1);
    await fillIn('[data-test-periodicity]', 'hour');
    await fillIn('[data-test-periodicity]', 'month');
    assert.strictEqual(asked(), 1, 'nothing is asked');
    const controller = this.owner.lookup('controller:reports.main');
    assert.deepEqual(controller.fromDate, moment().subtract(1, 'month').startOf('month').toDate());
    assert.deepEqual(controller.toDate, moment().endOf('month').toDate());

    let release;
    this.server.on('GET', '/api/reports/data', async () => {
      await new Promise((r) => (release = r));
      return { body: { data: [] } };
    });
    const loading = click('[data-test-filter-button]');
    await new Promise((r) => setTimeout(r, 50));
    assert.dom('[data-test-filter-button]').isDisabled();
    assert.dom('[data-test-filter-button]').hasText('Chargement');
    release();
    await loading;
    assert.dom('[data-test-filter-button]').isEnabled();
    assert.dom('[data-test-filter-button]').hasText('Filtrer');
    assert.strictEqual(lastQuery(this.server).period, 'month');
    assert.true(lastQuery(this.server).fromDate.includes('-01T00:00:00'));

    const [[opened]] = await windowOpensOf(() => click('[data-test-export]'));
    const [path, query] = opened.split('?');
    assert.strictEqual(path, '/api/reports/data');
    assert.deepEqual(Object.fromEntries(new URLSearchParams(query)), { ...lastQuery(this.server), format: 'csv' });
    assert.false(query.includes('+'), 'the offset travels encoded');

    await click('[data-test-reset]');
    assert.strictEqual(controller.selectedPeriodicity, 'day');
    assert.deepEqual(controller.fromDate, moment().subtract(1, 'month').startOf('day').toDate());
    assert.strictEqual(asked(), 2, 'reset loads nothing');
  });

  test('a failed load leaves the loading state and tells the server error; the state stays for the application life', async function (assert) {
    this.server.on('GET', '/api/reports/data', { status: 500, raw: 'boom' });
    await visit('/reports/main');
    assert.dom('[data-test-toast="danger"]').includesText(
      "Une erreur s'est produite sur le serveur. Veuillez réesayer ultérieurement.",
    );
    await click('[data-test-filters-toggle]');
    assert.dom('[data-test-filter-button]').isEnabled();

    this.server.on('GET', '/api/reports/data', { body: { data: [day(1, { t: 5, o: 4, k: 1 })] } });
    await click('[data-test-filter-button]');
    await fillIn('[data-test-measure]', 'statusrep');
    await visit('/');
    await visit('/reports/main');
    assert.strictEqual(this.server.requestsTo('GET', '/api/reports/data').length, 2, 'no new request');
    assert.dom('[data-test-counter="pko"]').hasText('20,00%');
    assert.dom('[data-test-filters]').exists('the panel stays open');
  });
});
