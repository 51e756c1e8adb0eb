import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadRelated } from '../../../utils/infra';

export default class InfraPartnersViewRoute extends Route {
  @service store;

  async model({ partner_id }) {
    const partner = await this.store.findRecord('partner', partner_id);
    await Promise.all([
      loadRelated(this.store, 'partner', [partner], ['gwftp', 'sftpGateway']),
      loadRelated(this.store, 'site', [partner], ['site']),
    ]);
    return partner;
  }
}
