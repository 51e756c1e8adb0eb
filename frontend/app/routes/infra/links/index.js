import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { readList } from '../../../utils/infra';

// All routes, with the sites they join.
export default class InfraLinksIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  async model() {
    try {
      const [links] = await Promise.all([this.store.findAll('link'), readList(this.store, 'site')]);
      return links;
    } catch {
      return [];
    }
  }
}
