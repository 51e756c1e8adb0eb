import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadRelated } from '../../../utils/infra';

export const SITE_GATEWAYS = ['intGateway', 'extGateway', 'ccRelay'];

// All sites, with the partners their gateway columns name.
export default class InfraSitesIndexRoute extends Route {
  @service store;

  async model() {
    const sites = await this.store.findAll('site');
    await loadRelated(this.store, 'partner', sites, SITE_GATEWAYS);
    return sites;
  }
}
