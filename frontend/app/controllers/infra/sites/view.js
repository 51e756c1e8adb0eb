import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { siteRow } from './index';

export default class InfraSitesViewController extends Controller {
  @service intl;
  @service currentUser;

  @tracked editing = false;
  edited = null;

  get title() {
    return this.intl.t('infra.sites.view.title', { name: this.model?.name ?? '' });
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'site');
  }

  get row() {
    return siteRow(this.model, (key) => this.intl.t(key));
  }

  @action
  edit() {
    this.edited = this.model;
    this.editing = true;
  }

  @action
  setDescription(event) {
    this.model.description = event.target.value;
  }

  // Saves the whole site; a failed save stays in edit mode.
  @action
  async saveDescription() {
    try {
      await this.model.save();
    } catch {
      return;
    }
    this.editing = false;
  }

  @action
  cancelDescription() {
    this.model.rollback();
    this.editing = false;
  }

  // Another site, or leaving: the edit mode ends and the stored values come back.
  reset() {
    if (this.editing) this.edited?.rollback?.();
    this.edited = null;
    this.editing = false;
  }
}
