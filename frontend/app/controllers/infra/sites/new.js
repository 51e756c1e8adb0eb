import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';

export default class InfraSitesNewController extends Controller {
  @service intl;
  @service router;

  get title() {
    return this.intl.t('infra.sites.new.title');
  }

  @action
  set(key, value) {
    this.model[key] = value;
  }

  @action
  async save(event) {
    event?.preventDefault();
    try {
      await this.model.save();
    } catch {
      return; // a 400 shows under the fields; the data layer tells the rest
    }
    this.router.transitionTo('infra.sites');
  }

  @action
  cancel() {
    window.history.back();
  }

  // Leaving the screen discards a site that was not saved.
  reset() {
    const site = this.model;
    if (site && site.isNew && !site.isDestroyed && !site.isDestroying) site.unloadRecord();
  }
}
