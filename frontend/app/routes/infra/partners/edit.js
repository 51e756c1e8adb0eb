import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { request } from '../../../utils/ajax';
import { loadRelated, readList } from '../../../utils/infra';

// The known environments, read once (the first form that needs them) and
// reused; empty entries are dropped. A failed read gives none and is
// asked again by the next form.
let environments = null;

export function knownEnvironments() {
  if (!environments) {
    environments = request('/ajax/partners/envs').then(
      (answer) => (Array.isArray(answer?.environments) ? answer.environments : []).filter((e) => typeof e === 'string' && e !== ''),
      () => {
        environments = null;
        return [];
      },
    );
  }
  return environments;
}

export function forgetEnvironments() {
  environments = null;
}

// What the partner form works on: the partner, the sites, the environments
// and the FTP and SFTP gateways.
export async function partnerFormModel(store, partner) {
  const [sites, envs, gwftps, gwsftps] = await Promise.all([
    readList(store, 'site'),
    knownEnvironments(),
    readList(store, 'partner', { type: 'gwftp' }),
    readList(store, 'partner', { type: 'gwsftp' }),
    partner.isNew ? null : loadRelated(store, 'partner', [partner], ['gwftp', 'sftpGateway']),
  ]);
  return { partner, sites, envs, gwftps, gwsftps };
}

export default class InfraPartnersEditRoute extends Route {
  @service store;

  async model({ partner_id }) {
    const partner = await this.store.findRecord('partner', partner_id);
    return partnerFormModel(this.store, partner);
  }
}
