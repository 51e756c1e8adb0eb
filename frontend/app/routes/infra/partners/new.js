import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { partnerFormModel } from './edit';

// A new, unsaved partner with the lists' first choices.
export default class InfraPartnersNewRoute extends Route {
  @service store;

  model() {
    const partner = this.store.createRecord('partner', {
      ftpServerSecure: 'no',
      ftpServerMode: 'auto',
      sftpAuthent: 'password',
    });
    return partnerFormModel(this.store, partner);
  }
}
