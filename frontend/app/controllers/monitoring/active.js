import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import ListState from '../../utils/list-state';
import { byHostid } from './status';

export default class MonitoringActiveController extends Controller {
  @service intl;
  @service store;

  queryParams = ['server'];
  @tracked server = null;

  @tracked loading = false;
  @tracked failed = false;
  list = new ListState({ sort: ['endtime', false] });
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
