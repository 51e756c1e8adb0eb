import Route from '@ember/routing/route';
import { service } from '@ember/service';

// All partners (the answer brings their sites along).
export default class InfraPartnersIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  model() {
    return this.store.findAll('partner').catch(() => []);
  }
}
