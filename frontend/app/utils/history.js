import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import ListState from './list-state';

// A list paged and sorted by the server: a page or sort change asks again.
export class ServerList extends ListState {
  onChange = () => {};

  sortBy(property) {
    super.sortBy(property);
    this.onChange();
  }

  setSort(property, ascending) {
    super.setSort(property, ascending);
    this.onChange();
  }

  setPage(page) {
    const before = this.pageNumber;
    super.setPage(page);
    if (this.pageNumber !== before) this.onChange();
  }
}

export class HistoryFilters {
  @tracked filename = '';
  @tracked flowname = '';
  @tracked fileinfo_hash = '';
  @tracked origin_hostid = '';
  @tracked destination_hostid = '';
  @tracked starttime = null;
  @tracked endtime = null;
  @tracked status = '';
}

const TEXT_FILTERS = ['filename', 'flowname', 'fileinfo_hash', 'origin_hostid', 'destination_hostid'];

// The query of a history list: the filters that have a value, the status
// (the screen's default list when none is chosen), the period widened by a
// second on each side (the server compares strictly) in UTC.
export function historyQuery(filters, defaultStatus, textFilters = TEXT_FILTERS) {
  const q = {};
  for (const name of textFilters) {
    const value = filters[name];
    if (value !== undefined && value !== null && String(value).trim() !== '') q[name] = String(value);
  }
  if (filters.starttime) q.starttime = new Date(filters.starttime.getTime() - 1000).toISOString();
  if (filters.endtime) q.endtime = new Date(filters.endtime.getTime() + 1000).toISOString();
  q.status = filters.status !== '' && filters.status !== null && filters.status !== undefined
    ? String(filters.status)
    : defaultStatus;
  return q;
}

// The flow and transfer history screens: `modelName`, `exportPath`,
// `defaultStatus`, `textFilters` and `titleKey` come from the subclass.
export default class HistoryController extends Controller {
  @service store;
  @service intl;

  @tracked filters = new HistoryFilters();
  @tracked displayFilters = false;
  @tracked loading = false;
  list = new ServerList({ sort: ['endtime', false], serverPaging: true });
  generation = 0;

  constructor(...args) {
    super(...args);
    this.list.onChange = () => this.load();
  }

  get title() {
    return this.intl.t(this.titleKey);
  }

  query() {
    return this.list.queryParams(historyQuery(this.filters, this.defaultStatus, this.textFilters));
  }

  // A failed load keeps the rows shown (the adapter told the user).
  async load() {
    const generation = ++this.generation;
    this.loading = true;
    try {
      const rows = await this.store.query(this.modelName, this.query());
      if (generation !== this.generation) return;
      this.list.setServerResult([...rows], rows.meta?.total);
    } catch {
      // kept
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  toggleFilters = () => {
    this.displayFilters = !this.displayFilters;
  };

  setFilter = (name, value) => {
    this.filters[name] = value ?? '';
  };

  setStart = (date) => {
    this.filters.starttime = date;
  };

  setEnd = (date) => {
    this.filters.endtime = date;
  };

  filter = () => {
    this.list.page = 1;
    this.load();
  };

  resetFilters = () => {
    this.filters = new HistoryFilters();
    this.list.page = 1;
    this.load();
  };

  // The export: the same query without limit and offset, as CSV, in a new
  // window.
  exportUrl() {
    const q = this.query();
    delete q.limit;
    delete q.offset;
    q.format = 'csv';
    return `${this.exportPath}?${new URLSearchParams(q)}`;
  }

  export = () => {
    window.open(this.exportUrl(), '_blank');
  };

  // Entering shows page 1 without the filter panel; leaving empties the
  // filters.
  reset() {
    this.list.reset();
    this.filters = new HistoryFilters();
    this.displayFilters = false;
  }
}
