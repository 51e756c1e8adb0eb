import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class MonitoringStatusRoute extends Route {
  @service store;

  // A failed list shows no tile (the adapter has told the user).
  async model() {
    try {
      return await this.store.query('partner', {
        is_server: true,
        sort_by: 'hostid',
        is_external: false,
        order: 'asc',
      });
    } catch {
      return [];
    }
  }
}
