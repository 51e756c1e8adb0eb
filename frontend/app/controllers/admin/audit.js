import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import ListState from '../../utils/list-state';

export const AUDIT_ACTIONS = [
  'create',
  'read',
  'update',
  'delete',
  'install',
  'synchronize',
  'execute',
  'login',
  'logout',
];
export const AUDIT_TARGETS = [
  'flow',
  'site',
  'partner',
  'route',
  'transfer',
  'user',
  'group',
  'batch',
  'template',
  'flow_param',
  'auth_source',
];

// The filters of the panel as query members: the login, the identifier as
// object_id when it is a number (else object_name), the chosen actions and
// targets as "[a,b]".
export function auditFilters({ login, identifier, actions, targets }) {
  const q = {};
  if (login) q.user_login = login;
  if (identifier) {
    if (/^-?\d+$/.test(identifier.trim())) q.object_id = identifier.trim();
    else q.object_name = identifier;
  }
  if (actions.length) q.action = `[${actions.join(',')}]`;
  if (targets.length) q.target = `[${targets.join(',')}]`;
  return q;
}

// A server-paged list that asks again on every change of page or sort.
class AuditList extends ListState {
  constructor(changed) {
    super({ sort: ['date', false], serverPaging: true });
    this.changed = changed;
  }

  sortBy(property) {
    super.sortBy(property);
    this.changed();
  }

  setSort(property, ascending) {
    super.setSort(property, ascending);
    this.changed();
  }

  setPage(page) {
    const before = this.pageNumber;
    super.setPage(page);
    if (this.pageNumber !== before) this.changed();
  }
}

// The audit trail, paged, sorted and filtered by the server. The page, the
// sort and the chosen actions and targets stay while the page lives; the
// text filters are emptied when the screen is left.
export default class AdminAuditController extends Controller {
  @service intl;
  @service store;

  list = new AuditList(() => this.load());
  @tracked showFilters = false;
  @tracked actions = [];
  @tracked targets = [];
  @tracked login = '';
  @tracked identifier = '';
  @tracked traces = [];
  loads = 0;

  get title() {
    return this.intl.t('admin.audit.title');
  }

  get filters() {
    return auditFilters(this);
  }

  get actionChoices() {
    return AUDIT_ACTIONS.map((id) => ({
      id,
      label: this.intl.t(`filters.actions.${id}`),
    }));
  }

  get targetChoices() {
    return AUDIT_TARGETS.map((id) => ({
      id,
      label: this.intl.t(`filters.targets.${id}`),
    }));
  }

  // Asks for the current page; an answer overtaken by a later request is
  // dropped.
  async load() {
    const mine = ++this.loads;
    const result = await this.store.query(
      'trace',
      this.list.queryParams(this.filters),
    );
    if (mine === this.loads) {
      this.list.setServerResult(result, result.meta?.total);
      this.traces = result;
    }
    return result;
  }

  @action
  choose(which, values) {
    this[which] = [...(values ?? [])];
  }

  @action
  setText(which, value) {
    this[which] = value ?? '';
  }

  @action
  toggleFilters() {
    this.showFilters = !this.showFilters;
  }

  @action
  filter() {
    this.list.page = 1;
    return this.load();
  }

  @action
  resetFilters() {
    this.actions = [];
    this.targets = [];
    this.login = '';
    this.identifier = '';
    this.list.page = 1;
    return this.load();
  }

  // The filtered list as CSV, in a new window, without paging.
  exportUrl() {
    const { limit, offset, ...query } = this.list.queryParams(this.filters); // eslint-disable-line no-unused-vars
    const q = new URLSearchParams({ ...query, format: 'csv' });
    return `/api/traces?${q.toString()}`;
  }

  @action
  export() {
    window.open(this.exportUrl(), '_blank');
  }

  reset() {
    this.login = '';
    this.identifier = '';
  }
}
