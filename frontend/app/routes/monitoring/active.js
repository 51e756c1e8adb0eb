import Route from '@ember/routing/route';
import { service } from '@ember/service';

// The server is the query parameter `server` (a partner id, 0 when absent).
export function serverId(param) {
  const id = Number.parseInt(param, 10);
  return Number.isInteger(id) && id > 0 ? id : 0;
}

export default class MonitoringActiveRoute extends Route {
  @service store;

  queryParams = { server: { refreshModel: true } };

  async model(params) {
    const id = serverId(params.server);
    const [servers, server] = await Promise.all([
      this.store.query('partner', { is_server: true }).catch(() => []),
      id ? this.store.findRecord('partner', String(id)).catch(() => null) : null,
    ]);
    return { id, servers, server };
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    controller.load();
  }
}
