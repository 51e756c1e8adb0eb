import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { partnerRows } from '../../../controllers/infra/partners/index';

// All partners as plain rows, read through the data layer's adapter (so a
// refusal is handled as for any record) but not put into the store: a
// network holds ten thousand partners, and making a record of each
// (normalising the answer, then reading every cell through the records)
// kept the first page waiting for over a second. The screens behind the
// rows read their partner as a record.
export default class InfraPartnersIndexRoute extends Route {
  @service store;

  // A failed read (the data layer has told why) shows an empty list.
  async model() {
    const adapter = this.store.adapterFor('application');
    try {
      return partnerRows(await adapter.ajax(adapter.buildURL('partner'), 'GET'));
    } catch {
      return [];
    }
  }
}
