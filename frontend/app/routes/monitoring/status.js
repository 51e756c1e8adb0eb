import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class MonitoringStatusRoute extends Route {
  @service store;

  model() {
    return this.store.query('partner', {
      is_server: true,
      sort_by: 'hostid',
      is_external: false,
      order: 'asc',
    });
  }
}
