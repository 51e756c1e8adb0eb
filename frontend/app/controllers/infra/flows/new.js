import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { jQuery } from '../../../vendor/index';
import { related, relatedId } from '../../../utils/infra';
import {
  PARTNER_SEARCH_URI,
  destinationTitle,
  enabledParams,
  paramsWithDefaults,
  preconditionText,
  suggestionLabel,
} from '../../../utils/flows';

export const TABS = ['general', 'filewatcher', 'parameters'];
const FW_FIELDS = ['tls', 'recursive', 'async', 'regex'];

// The flow form, for a new flow and an existing one (edit.js).
export default class InfraFlowsNewController extends Controller {
  @service intl;
  @service router;
  @service store;
  @service toaster;

  @tracked tab = 'general';
  firstScreen = false;

  searchUri = PARTNER_SEARCH_URI;
  suggestionLabel = suggestionLabel;
  fwFields = FW_FIELDS;

  get flow() {
    return this.model?.flow;
  }

  get title() {
    return this.intl.t('infra.flows.new.title');
  }

  get templates() {
    return [...(this.model?.templates ?? [])].sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')));
  }

  get flowParams() {
    return enabledParams(this.model?.flowParams);
  }

  get hasErrors() {
    return (this.flow?.errors?.length ?? 0) > 0;
  }

  get origin() {
    return this.flow?.origin ? related(this.flow, 'origin') : null;
  }

  get templateId() {
    return this.flow?.template ? relatedId(this.flow, 'template') : null;
  }

  get destinations() {
    const flow = this.flow;
    if (!flow) return [];
    void flow.destinations; // followed when the list changes
    return flow
      .hasMany('destinations')
      .ids()
      .map((id) => this.store.peekRecord('partner', id))
      .filter(Boolean)
      .map((partner) => ({ partner, id: partner.id, title: destinationTitle(partner), errorKey: `destination_${partner.id}` }));
  }

  // The parameter and file-watcher objects are copies, so that a rollback
  // gives back the stored ones; the defaults go into the parameters now,
  // whichever tab is shown.
  setUp() {
    const flow = this.flow;
    if (!flow) return;
    flow.params = paramsWithDefaults(flow.params, this.model.flowParams);
    flow.filewatcherParams = { ...(flow.filewatcherParams ?? {}) };
    this.syncFilewatcher();
  }

  syncFilewatcher() {
    const origin = this.origin;
    if (origin && !origin.isQ37Server && this.flow.filewatcher) this.flow.filewatcher = false;
  }

  @action
  selectTab(tab, event) {
    event?.preventDefault();
    this.tab = tab;
  }

  @action
  set(key, value) {
    this.flow[key] = value;
  }

  @action
  setFwParam(key, value) {
    this.flow.filewatcherParams = { ...this.flow.filewatcherParams, [key]: value };
  }

  @action
  setTemplate(id) {
    this.flow.template = id === null || id === undefined || id === '' ? null : this.store.peekRecord('template', id);
  }

  // A chosen suggestion (a partner with an id) is read again; typed text
  // and an emptied field change nothing.
  async readChosen(element) {
    const id = element && typeof element === 'object' ? Number(element.id) : 0;
    if (!id) return null;
    try {
      return await this.store.findRecord('partner', String(id), { reload: true });
    } catch {
      return null; // the data layer has told why
    }
  }

  @action
  async chooseOrigin(element) {
    const partner = await this.readChosen(element);
    if (!partner) return;
    this.flow.origin = partner;
    this.syncFilewatcher();
  }

  @action
  async addDestination(element) {
    const partner = await this.readChosen(element);
    if (!partner) return;
    const input = document.getElementById('field_destination');
    if (input) jQuery(input).typeahead('val', '');
    const ids = this.flow.hasMany('destinations').ids();
    if (ids.includes(partner.id)) return;
    const current = ids.map((id) => this.store.peekRecord('partner', id)).filter(Boolean);
    this.flow.destinations = [...current, partner];
  }

  @action
  removeDestination(partner) {
    const current = this.flow
      .hasMany('destinations')
      .ids()
      .map((id) => this.store.peekRecord('partner', id))
      .filter((p) => p && p !== partner);
    this.flow.destinations = current;
  }

  @action
  async save(event) {
    event?.preventDefault();
    const flow = this.flow;
    try {
      await flow.save();
    } catch (error) {
      // A 400 shows under the fields; a 412 tells why the rules could not
      // be made; the data layer tells the rest.
      const text = preconditionText(error);
      if (text) this.toaster.error(text);
      return;
    }
    this.router.transitionTo('infra.flows');
  }

  // Back one step, or to the list when the form is the page's first
  // screen (a new tab's history holds its blank page before it).
  @action
  cancel() {
    if (!this.firstScreen && window.history.length > 1) window.history.back();
    else this.router.transitionTo('infra.flows');
  }

  // Leaving discards a new flow, restores an existing one and shows the
  // first tab again.
  reset() {
    this.tab = 'general';
    const flow = this.flow;
    if (!flow || flow.isDestroyed || flow.isDestroying) return;
    if (flow.isNew) flow.unloadRecord();
    else flow.rollback();
  }
}
