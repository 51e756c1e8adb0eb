import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadFlowRelations, readAll } from '../../../utils/flows';

// The flow, what it points at, and all flow parameters (read on each entry).
export default class InfraFlowsViewRoute extends Route {
  @service store;

  async model({ flow_id }) {
    const flow = await this.store.findRecord('flow', flow_id);
    const [flowParams] = await Promise.all([readAll(this.store, 'flow-param'), loadFlowRelations(this.store, flow)]);
    return { flow, flowParams };
  }
}
