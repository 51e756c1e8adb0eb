import { service } from '@ember/service';
import InfraFlowsNewRoute, { flowFormModel } from './new';

export default class InfraFlowsEditRoute extends InfraFlowsNewRoute {
  @service store;

  async model({ flow_id }) {
    const flow = await this.store.findRecord('flow', flow_id);
    return flowFormModel(this.store, flow);
  }
}
