import Route from '@ember/routing/route';
import { service } from '@ember/service';

// The groups, listed at the left of the group screens.
export default class AdminGroupsRoute extends Route {
  @service store;

  model() {
    return this.store.findAll('group');
  }
}
