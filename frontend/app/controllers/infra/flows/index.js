import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { cached, tracked } from '@glimmer/tracking';
import { CachedListState } from '../../../utils/infra';
import { preconditionText } from '../../../utils/flows';
import { destinationNamesAppsOf, destinationNamesOf, originAppOf } from '../../../models/flow';

// One row of the list, made from the answer's plain flow and its partners
// and templates by id; `active` follows the switch.
export class FlowRow {
  @tracked active;

  constructor(flow, partners, templates) {
    const origin = partners.get(String(flow.origin));
    const destinations = (flow.destinations ?? []).map((id) => partners.get(String(id))).filter(Boolean);
    this.flow = flow;
    this.id = String(flow.id);
    this.active = flow.active;
    this.name = flow.name;
    this.filewatcher = flow.filewatcher;
    this.originHostid = origin?.hostid ?? null;
    this.originApp = originAppOf(origin);
    this.destinationNames = destinationNamesOf(destinations);
    this.destinationNamesApps = destinationNamesAppsOf(destinations);
    this.templateName = templates.get(String(flow.template))?.name ?? null;
    this.hash = flow.params?.hash_algo ?? null;
    this.description = flow.description;
  }
}

const byId = (list) => new Map(list.map((r) => [String(r.id), r]));

export default class InfraFlowsIndexController extends Controller {
  @service intl;
  @service currentUser;
  @service store;
  @service toaster;

  list = new CachedListState({
    sort: ['name', true],
    filterProperties: ['name', 'originHostid', 'destinationNames', 'templateName', 'description', 'hash'],
  });

  constructor() {
    super(...arguments);
    this.list.content = { toArray: () => this.rows };
  }

  get title() {
    return this.intl.t('infra.flows.title');
  }

  @cached
  get rows() {
    const { flows = [], partners = [], templates = [] } = this.model ?? {};
    const p = byId(partners);
    const t = byId(templates);
    return flows.map((f) => new FlowRow(f, p, t));
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'flow');
  }

  // Switches the flow on or off (the listed values are saved, with
  // `active` inverted); a refusal restores it.
  @action
  async toggle(row) {
    this.store.pushPayload('flow', { flows: [{ ...row.flow, active: row.active }] });
    const flow = this.store.peekRecord('flow', row.id);
    flow.active = !row.active;
    try {
      await flow.save();
    } catch (error) {
      flow.rollback();
      const text = preconditionText(error);
      if (text) this.toaster.error(text);
      this.toaster.error(this.intl.t('infra.flows.activation.toaster.error'));
      return;
    }
    row.active = flow.active;
    this.toaster.success(
      this.intl.t(flow.active ? 'infra.flows.activation.toaster.activated' : 'infra.flows.activation.toaster.desactivated'),
    );
  }

  reset() {
    this.list.reset();
  }
}
