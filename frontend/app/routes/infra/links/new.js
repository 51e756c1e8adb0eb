import Route from '@ember/routing/route';
import { service } from '@ember/service';

// A new, unsaved route and the sites it may join.
export default class InfraLinksNewRoute extends Route {
  @service store;

  async model() {
    const sites = await this.store.findAll('site');
    return { link: this.store.createRecord('link', { connection: 0 }), sites };
  }
}
