import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadRelated } from '../../../utils/infra';

export const SITE_GATEWAYS = ['intGateway', 'extGateway', 'ccRelay'];

// All sites, with the partners their gateway columns name.
export default class InfraSitesIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  async model() {
    try {
      const sites = await this.store.findAll('site');
      await loadRelated(this.store, 'partner', sites, SITE_GATEWAYS);
      return sites;
    } catch {
      return [];
    }
  }
}
