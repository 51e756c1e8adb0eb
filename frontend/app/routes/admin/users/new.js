import Route from '@ember/routing/route';
import { service } from '@ember/service';

// A new user from the internal source; its password is drawn once, when the
// form is shown.
export default class AdminUsersNewRoute extends Route {
  @service store;

  model() {
    return this.store.createRecord('user', { source: null });
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    model.passwordAutogen();
  }
}
