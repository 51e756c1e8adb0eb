import Route from '@ember/routing/route';
import { service } from '@ember/service';

// /infra: the first list the user may see (flow rights are not among them).
export default class InfraIndexRoute extends Route {
  @service router;
  @service currentUser;

  beforeModel() {
    const cu = this.currentUser;
    if (cu.isAnonymous) this.router.transitionTo('login');
    else if (cu.hasRight('view', 'site')) this.router.transitionTo('infra.sites');
    else if (cu.hasRight('view', 'route')) this.router.transitionTo('infra.links');
    else if (cu.hasRight('view', 'partner')) this.router.transitionTo('infra.partners');
    else this.router.transitionTo('forbidden');
  }
}
