import Route from '@ember/routing/route';
import { service } from '@ember/service';

// All routes, with the sites they join.
export default class InfraLinksIndexRoute extends Route {
  @service store;

  async model() {
    const [links] = await Promise.all([this.store.findAll('link'), this.store.findAll('site')]);
    return links;
  }
}
