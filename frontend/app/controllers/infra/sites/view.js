import Controller from '@ember/controller';
import { service } from '@ember/service';
import { siteRow } from './index';
import { DescriptionEdit } from '../../../components/infra/description-edit';

export default class InfraSitesViewController extends Controller {
  @service intl;
  @service currentUser;

  description = new DescriptionEdit();

  get title() {
    return this.intl.t('infra.sites.view.title', { name: this.model?.name ?? '' });
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'site');
  }

  get row() {
    return siteRow(this.model, (key) => this.intl.t(key));
  }

  // Another site, or leaving: the edit mode ends and the stored values come back.
  reset() {
    this.description.reset();
  }
}
