import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class AdminAuthSourcesIndexRoute extends Route {
  @service store;

  model() {
    return this.store.findAll('ldap');
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    controller.list.content = model;
  }
}
