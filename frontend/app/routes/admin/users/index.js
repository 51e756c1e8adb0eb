import Route from '@ember/routing/route';
import { service } from '@ember/service';

// The users with their sources and groups (the list shows their names).
export default class AdminUsersIndexRoute extends Route {
  @service store;

  async model() {
    const [users] = await Promise.all([
      this.store.findAll('user'),
      this.store.findAll('ldap'),
      this.store.findAll('group'),
    ]);
    return users;
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    controller.list.content = model;
  }
}
