import Route from '@ember/routing/route';
import { service } from '@ember/service';

// The own account page edits the current user's record.
export default class MeRoute extends Route {
  @service currentUser;

  model() {
    return this.currentUser.model;
  }
}
