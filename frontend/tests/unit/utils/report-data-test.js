import { module, test } from 'qunit';
import { ReportData, reportQuery, defaultPeriod } from 'plovo-manager/utils/report-data';

function row(b, t, o, k, v, d, oh = 'A', dh = 'B') {
  return { b, t, o, k, v, d, oh, dh };
}

module('Unit | Utility | report-data', function () {
  test('rows of one period from several host ids make one group with the sums', function (assert) {
    const data = new ReportData();
    data.load(
      [
        row('2024-01-15T00:00:00+01:00', 3, 2, 1, 300, 3e9, 'A', 'B'),
        row('2024-01-15T00:00:00+01:00', 5, 5, 0, 500, 5e9, 'C', 'B'),
        row('2024-01-16T00:00:00+01:00', 1, 1, 0, 100, 1e9),
      ],
      'day',
    );
    const groups = data.groupsWithin(null, null);
    assert.strictEqual(groups.length, 2);
    assert.strictEqual(groups[0].value.total, 8);
    assert.strictEqual(groups[0].value.ko, 1);
    assert.strictEqual(groups[1].value.total, 1);
    assert.strictEqual(data.all.total, 9);
    assert.strictEqual(data.all.ok, 8);
  });

  test('the derived members: shares, means, speed; 0 without transfers', function (assert) {
    const data = new ReportData();
    data.load([row('2024-01-15T00:00:00Z', 100, 90, 10, 0, 0)], 'day');
    assert.strictEqual(data.all.pok, 0.9);
    assert.strictEqual(data.all.pko, 0.1);
    data.load([row('2024-01-15T00:00:00Z', 10, 10, 0, 10000000, 20000000000)], 'day');
    assert.strictEqual(data.all.mdur, 2);
    assert.strictEqual(data.all.mspeed, 500000);
    assert.strictEqual(data.all.mvol, 1000000);
    data.load([], 'day');
    for (const m of ['total', 'pok', 'pko', 'mvol', 'mdur', 'mspeed']) {
      assert.strictEqual(data.all[m], 0, m);
    }
    assert.deepEqual(data.groupsWithin(null, null), [], 'no group is left');
  });

  test('groups follow the unit of the load and the table keeps those within the period', function (assert) {
    const data = new ReportData();
    const rows = () => [
      row(new Date(2024, 0, 15, 10).toISOString(), 1, 1, 0, 1, 1),
      row(new Date(2024, 0, 15, 11).toISOString(), 1, 1, 0, 1, 1),
      row(new Date(2024, 1, 3, 9).toISOString(), 1, 1, 0, 1, 1),
    ];
    data.load(rows(), 'month');
    assert.deepEqual(
      data.groupsWithin(null, null).map((g) => [g.key.getTime(), g.value.total]),
      [
        [new Date(2024, 0, 1).getTime(), 2],
        [new Date(2024, 1, 1).getTime(), 1],
      ],
    );
    data.load(rows(), 'hour');
    const within = data.groupsWithin(new Date(2024, 0, 15, 11), new Date(2024, 1, 3, 9));
    assert.deepEqual(
      within.map((g) => g.key.getTime()),
      [new Date(2024, 0, 15, 11).getTime(), new Date(2024, 1, 3, 9).getTime()],
      'bounds included, oldest first',
    );
  });

  test('the query: ISO 8601 with the offset and no fraction, empty filters', function (assert) {
    const from = new Date(2024, 0, 15, 0, 0, 0, 0);
    const to = new Date(2024, 1, 15, 23, 59, 59, 999);
    const q = reportQuery({ fromDate: from, toDate: to, period: 'day' });
    assert.true(/^2024-01-15T00:00:00[+-]\d\d:\d\d$/.test(q.fromDate), q.fromDate);
    assert.true(/^2024-02-15T23:59:59[+-]\d\d:\d\d$/.test(q.toDate), q.toDate);
    assert.deepEqual(
      [q.fromInst, q.toInst, q.fromApp, q.toApp, q.period],
      ['', '', '', '', 'day'],
    );
    const text = new URLSearchParams(q).toString();
    assert.false(text.includes('+'), 'no raw "+" reads as a space');
  });

  test('the default period runs from a month ago at 00:00 to the end of today', function (assert) {
    const p = defaultPeriod(new Date(2024, 2, 31, 15, 30));
    assert.deepEqual(p.fromDate, new Date(2024, 1, 29, 0, 0, 0, 0));
    assert.deepEqual(p.toDate, new Date(2024, 2, 31, 23, 59, 59, 999));
  });
});
