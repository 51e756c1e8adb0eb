import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { readList } from '../../../utils/infra';

export default class InfraLinksEditRoute extends Route {
  @service store;

  async model({ link_id }) {
    const [link, sites] = await Promise.all([
      this.store.findRecord('link', link_id),
      readList(this.store, 'site'),
    ]);
    return { link, sites };
  }
}
