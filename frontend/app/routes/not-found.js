import Route from '@ember/routing/route';
import { service } from '@ember/service';

// An address that matches no screen shows the home page.
export default class NotFoundRoute extends Route {
  @service router;

  beforeModel() {
    this.router.replaceWith('index');
  }
}
