import { tracked } from '@glimmer/tracking';

export const PER_PAGE = 15;

function read(record, path) {
  let value = record;
  for (const part of String(path).split('.')) {
    if (value == null) return undefined;
    value = typeof value.get === 'function' && !(part in value) ? value.get(part) : value[part];
  }
  return value;
}

function comparable(v) {
  if (v instanceof Date) return v.getTime();
  return v;
}

function compare(a, b) {
  const x = comparable(a);
  const y = comparable(b);
  if (x == null && y == null) return 0;
  if (x == null) return -1;
  if (y == null) return 1;
  if (typeof x === 'string' && typeof y === 'string') return Math.sign(x.localeCompare(y));
  return x < y ? -1 : x > y ? 1 : 0;
}

// Empty values (null, undefined, false, 0, "") never match a filter.
function matches(value, needle) {
  if (Array.isArray(value)) return value.some((v) => matches(v, needle));
  if (value && typeof value.toArray === 'function') return matches(value.toArray(), needle);
  if (!value) return false;
  return String(value).toLowerCase().includes(needle);
}

// The state of one list screen: its records, the sorted property, the
// filter text and the page. Client paging (the default) sorts, filters and
// pages `content` here; server paging (`serverPaging: true`) leaves that to
// the server and builds the query with `queryParams`.
export default class ListState {
  @tracked content = [];
  @tracked sort;
  @tracked filter = '';
  @tracked page = 1;
  @tracked serverTotalPages = 0;
  filterProperties;
  perPage = PER_PAGE;
  serverPaging;

  constructor({ sort = ['name', true], filterProperties = [], serverPaging = false } = {}) {
    const [property, ascending = true] = Array.isArray(sort) ? sort : [sort.properties[0], sort.ascending];
    this.initialSort = { properties: [property], ascending };
    this.sort = this.initialSort;
    this.filterProperties = filterProperties;
    this.serverPaging = serverPaging;
  }

  get records() {
    const c = this.content;
    if (!c) return [];
    if (Array.isArray(c)) return c;
    if (typeof c.toArray === 'function') return c.toArray();
    return [...c];
  }

  get sortProperty() {
    return this.sort.properties[0];
  }

  get arrangedContent() {
    const key = this.sortProperty;
    const list = [...this.records];
    if (!key) return list;
    list.sort((a, b) => compare(read(a, key), read(b, key)));
    if (!this.sort.ascending) list.reverse();
    return list;
  }

  get filteredContent() {
    const needle = (this.filter ?? '').toString().toLowerCase();
    const list = this.arrangedContent;
    if (!needle) return list;
    return list.filter((r) => this.filterProperties.some((p) => matches(read(r, p), needle)));
  }

  // The page number as an integer, 1 when it is not a number.
  get pageNumber() {
    const n = parseInt(this.page, 10);
    return Number.isNaN(n) ? 1 : n;
  }

  get totalPages() {
    if (this.serverPaging) return this.serverTotalPages;
    return Math.max(1, Math.ceil(this.filteredContent.length / this.perPage));
  }

  get paginatedContent() {
    if (this.serverPaging) return this.records;
    const start = (this.pageNumber - 1) * this.perPage;
    return this.filteredContent.slice(start, start + this.perPage);
  }

  get pagination() {
    return { page: this.pageNumber, perPage: this.perPage, totalPages: this.totalPages };
  }

  // A click on a column: the sorted one turns round, another becomes the
  // sorted one in the same direction. Back to page 1.
  sortBy(property) {
    const ascending = property === this.sortProperty ? !this.sort.ascending : this.sort.ascending;
    this.sort = { properties: [property], ascending };
    this.page = 1;
  }

  setSort(property, ascending) {
    this.sort = { properties: [property], ascending };
    this.page = 1;
  }

  setFilter(text) {
    this.filter = text ?? '';
    this.page = 1;
  }

  clearFilter() {
    this.setFilter('');
  }

  setPage(page) {
    this.page = page;
  }

  // Paging goes back to page 1 when the screen is left; filter and sort stay.
  reset() {
    this.page = 1;
    if (this.serverPaging) this.serverTotalPages = 0;
  }

  // Server paging: the query of the current page, with the screen's filters.
  queryParams(filters = {}) {
    return {
      limit: this.perPage,
      offset: (this.pageNumber - 1) * this.perPage,
      order: this.sort.ascending ? 'asc' : 'desc',
      sort_by: this.sortProperty,
      ...filters,
    };
  }

  // Server paging: takes the answered list and its meta.total.
  setServerResult(records, total) {
    this.content = records;
    this.serverTotalPages = Math.ceil((Number(total) || 0) / this.perPage);
  }
}
