import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadRelated, readList } from '../../../utils/infra';
import { SITE_GATEWAYS } from './index';

// The site and the gateways it may choose: the site's Q37 servers.
export default class InfraSitesEditRoute extends Route {
  @service store;

  async model({ site_id }) {
    const site = await this.store.findRecord('site', site_id);
    const [gateways] = await Promise.all([
      readList(this.store, 'partner', { type: 'q37', is_server: true, site: site.id }),
      loadRelated(this.store, 'partner', [site], SITE_GATEWAYS),
    ]);
    return { site, gateways };
  }
}
