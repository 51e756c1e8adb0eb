import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadRelated } from '../../../utils/infra';
import { SITE_GATEWAYS } from './index';

export default class InfraSitesViewRoute extends Route {
  @service store;

  async model({ site_id }) {
    const site = await this.store.findRecord('site', site_id);
    await loadRelated(this.store, 'partner', [site], SITE_GATEWAYS);
    return site;
  }
}
