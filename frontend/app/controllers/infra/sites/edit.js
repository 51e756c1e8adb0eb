import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { relatedId } from '../../../utils/infra';

export default class InfraSitesEditController extends Controller {
  @service intl;
  @service router;
  @service store;

  get site() {
    return this.model?.site;
  }

  get title() {
    return this.intl.t('infra.sites.edit.title', { name: this.site?.name ?? '' });
  }

  get gateways() {
    return (this.model?.gateways ?? []).slice?.() ?? [];
  }

  get gatewayChoices() {
    return this.gateways.map((p) => ({ id: p.id, label: p.hostid }));
  }

  gatewayId = (name) => {
    // Reading the relationship first makes the choice follow it.
    return this.site?.[name] ? relatedId(this.site, name) : null;
  };

  @action
  toggleProxy(event) {
    this.site.hasHTTPProxy = event.target.checked;
  }

  @action
  set(key, value) {
    this.site[key] = value;
  }

  // A gateway list gives a partner id, or null for the prompt.
  @action
  setGateway(name, id) {
    this.site[name] = id === null || id === undefined || id === '' ? null : this.store.peekRecord('partner', id);
  }

  @action
  async save(event) {
    event?.preventDefault();
    const site = this.site;
    if (site.intPtp) site.intGateway = null;
    if (site.extPtp) site.extGateway = null;
    site.errors.clear?.();
    try {
      await site.save();
    } catch {
      return;
    }
    this.router.transitionTo('infra.sites.view', site.id);
  }

  @action
  cancel() {
    window.history.back();
  }

  // Leaving restores the stored values of a site that was not saved.
  reset() {
    const site = this.site;
    if (site && site.hasDirtyAttributes !== false) site.rollback?.();
  }
}
