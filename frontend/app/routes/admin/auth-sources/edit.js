import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class AdminAuthSourcesEditRoute extends Route {
  @service store;

  model({ ldap_id }) {
    return this.store.findRecord('ldap', ldap_id, { reload: true });
  }
}
