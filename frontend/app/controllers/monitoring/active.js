import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked, cached } from '@glimmer/tracking';
import ListState from '../../utils/list-state';
import { byHostid } from './status';

const collator = new Intl.Collator();

function sortKey(value) {
  if (value instanceof Date) return value.getTime();
  return value ?? null;
}

function compareKeys(x, y) {
  if (x === null && y === null) return 0;
  if (x === null) return -1;
  if (y === null) return 1;
  if (typeof x === 'string' && typeof y === 'string') return collator.compare(x, y);
  return x < y ? -1 : x > y ? 1 : 0;
}

// A live list may hold thousands of transfers: each record's sort value is
// read once per sort, and the sorted list is kept until the rows or the
// sort change.
export class LiveList extends ListState {
  @cached
  get arrangedContent() {
    const key = this.sortProperty;
    const keyed = this.records.map((r) => [sortKey(r[key]), r]);
    keyed.sort((a, b) => compareKeys(a[0], b[0]));
    if (!this.sort.ascending) keyed.reverse();
    return keyed.map((k) => k[1]);
  }

  @cached
  get filteredContent() {
    return super.filteredContent;
  }
}

export default class MonitoringActiveController extends Controller {
  @service intl;
  @service store;

  queryParams = ['server'];
  @tracked server = null;

  @tracked loading = false;
  @tracked failed = false;
  list = new LiveList({ sort: ['endtime', false] });
  // Answers of an older load are dropped.
  generation = 0;

  get title() {
    return this.intl.t('monitoring.active.title');
  }

  get serverChoices() {
    return [...(this.model?.servers ?? [])]
      .filter((p) => p.isServer === true && p.type !== 'ftp')
      .sort(byHostid);
  }

  get hasServer() {
    return Boolean(this.model?.id);
  }

  get currentServerId() {
    return this.model?.id ? String(this.model.id) : '';
  }

  // The live list of the current server. Without one nothing is asked: the
  // server would answer partner=0 with the whole stored log.
  async load() {
    const id = this.model?.id;
    const generation = ++this.generation;
    this.failed = false;
    if (!id) {
      this.list.content = [];
      this.loading = false;
      return;
    }
    this.loading = true;
    try {
      const rows = await this.store.query('transferlog', {
        partner: id,
        sort_by: 'endtime',
        order: 'desc',
      });
      if (generation !== this.generation) return;
      this.list.content = [...rows];
    } catch {
      if (generation !== this.generation) return;
      this.list.content = [];
      this.failed = true;
    } finally {
      if (generation === this.generation) this.loading = false;
    }
  }

  // Every transfer leaves the store before the list is asked again.
  forget() {
    this.list.setPage(1);
    this.list.content = [];
    this.store.unloadAll('transferlog');
  }

  chooseServer = (event) => {
    const id = event.target.value;
    this.forget();
    this.loading = id !== '';
    this.server = id === '' ? null : id;
  };

  refresh = () => {
    this.forget();
    this.load();
  };

  transferDone = (action, record) => {
    if (action === 'hide') this.list.content = this.list.records.filter((r) => r !== record);
  };

  reset() {
    this.list.reset();
  }
}
