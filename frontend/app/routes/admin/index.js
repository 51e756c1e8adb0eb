import Route from '@ember/routing/route';
import { service } from '@ember/service';

// /admin: the users for administrators, else the audit trail.
export default class AdminIndexRoute extends Route {
  @service router;
  @service currentUser;

  beforeModel() {
    const cu = this.currentUser;
    if (cu.isAnonymous) this.router.transitionTo('login');
    else if (cu.hasRight('access', 'administration')) this.router.transitionTo('admin.users.index');
    else if (cu.hasRight('audit', 'administration')) this.router.transitionTo('admin.audit');
    else this.router.transitionTo('forbidden');
  }
}
