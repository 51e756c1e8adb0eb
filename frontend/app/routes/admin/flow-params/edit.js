import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class AdminFlowParamsEditRoute extends Route {
  @service store;

  model({ flow_param_id }) {
    return this.store.findRecord('flow-param', flow_param_id);
  }
}
