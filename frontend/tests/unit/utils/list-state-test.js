import { module, test } from 'qunit';
import ListState from 'plovo-manager/utils/list-state';

const rows = (n) => Array.from({ length: n }, (_, i) => ({ name: `r${String(i).padStart(2, '0')}` }));

module('Unit | Utility | list-state', function () {
  test('client paging: 15 a page, at least one page, a non-number is page 1', function (assert) {
    const cases = [
      [31, 1, 3, 15],
      [31, 3, 3, 1],
      [0, 1, 1, 0],
      [15, 1, 1, 15],
      [16, 2, 2, 1],
      [31, 'x', 3, 15],
      [31, '2', 3, 15],
    ];
    for (const [count, page, pages, shown] of cases) {
      const list = new ListState();
      list.content = rows(count);
      list.setPage(page);
      assert.strictEqual(list.totalPages, pages, `${count} rows: ${pages} pages`);
      assert.strictEqual(list.paginatedContent.length, shown, `${count} rows, page ${page}: ${shown} shown`);
    }
    const list = new ListState();
    list.content = rows(31);
    list.setPage('x');
    assert.strictEqual(list.paginatedContent[0].name, 'r00', 'page "x" shows page 1');
    list.setPage(3);
    assert.strictEqual(list.paginatedContent[0].name, 'r30');
  });

  test('the filter: lower-cased contains over the properties and list elements; empty values never match', function (assert) {
    const content = [
      { name: 'xabcx', n: 0 },
      { name: 'other', tags: ['zz', 'ABC-tag'] },
      { name: null, flag: false, n: 0, empty: '' },
      { name: 'none' },
    ];
    const cases = [
      ['ABC', ['xabcx', 'other']],
      ['', ['xabcx', 'other', null, 'none']],
      ['0', []],
      ['false', []],
      ['null', []],
      ['ZZ', ['other']],
    ];
    for (const [filter, expected] of cases) {
      const list = new ListState({ sort: ['name', true], filterProperties: ['name', 'tags', 'flag', 'n', 'empty'] });
      list.content = content;
      list.setFilter(filter);
      assert.deepEqual(
        list.filteredContent.map((r) => r.name).sort(),
        [...expected].sort(),
        `filter "${filter}"`,
      );
    }
  });

  test('sorting on the first property; a sort or filter change goes back to page 1; reset on leave', function (assert) {
    const list = new ListState({ sort: ['name', true], filterProperties: ['name'] });
    list.content = [{ name: 'b', d: 2 }, { name: 'a', d: 3 }, { name: 'c', d: 1 }];
    assert.deepEqual(list.arrangedContent.map((r) => r.name), ['a', 'b', 'c']);
    list.sortBy('name');
    assert.deepEqual(list.arrangedContent.map((r) => r.name), ['c', 'b', 'a'], 'the same column turns round');
    list.sortBy('d');
    assert.deepEqual(list.sort, { properties: ['d'], ascending: false }, 'another column keeps the direction');
    assert.deepEqual(list.arrangedContent.map((r) => r.d), [3, 2, 1]);
    list.setPage(4);
    list.sortBy('name');
    assert.strictEqual(list.page, 1);
    list.setPage(4);
    list.setFilter('a');
    assert.strictEqual(list.page, 1);
    list.setPage(4);
    list.reset();
    assert.strictEqual(list.page, 1);
    assert.strictEqual(list.filter, 'a', 'the filter stays');
  });

  test('server paging: the query of the page and the pages from meta.total', function (assert) {
    const list = new ListState({ sort: ['date', false], serverPaging: true });
    list.setPage(3);
    assert.deepEqual(list.queryParams({ action: 'login' }), {
      limit: 15,
      offset: 30,
      order: 'desc',
      sort_by: 'date',
      action: 'login',
    });
    list.setServerResult([{ id: 1 }], 31);
    assert.strictEqual(list.totalPages, 3);
    assert.strictEqual(list.paginatedContent.length, 1, 'the list as received');
    list.sortBy('user_login');
    assert.deepEqual(
      [list.queryParams().order, list.queryParams().sort_by, list.queryParams().offset],
      ['desc', 'user_login', 0],
    );
  });
});
