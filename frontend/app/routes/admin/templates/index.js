import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class AdminTemplatesIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  async model() {
    try {
      return await this.store.findAll('template');
    } catch {
      return [];
    }
  }
}
