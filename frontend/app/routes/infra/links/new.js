import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { readList } from '../../../utils/infra';

// A new, unsaved route and the sites it may join.
export default class InfraLinksNewRoute extends Route {
  @service store;

  async model() {
    const sites = await readList(this.store, 'site');
    return { link: this.store.createRecord('link', { connection: 0 }), sites };
  }
}
