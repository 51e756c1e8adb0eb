import Route from '@ember/routing/route';
import { service } from '@ember/service';

// All flow parameters (the list shows those of the store, in order).
export default class AdminFlowParamsIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  async model() {
    try {
      return await this.store.findAll('flow-param');
    } catch {
      return [];
    }
  }
}
