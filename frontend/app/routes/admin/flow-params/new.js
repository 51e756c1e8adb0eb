import Route from '@ember/routing/route';
import { service } from '@ember/service';

// A new, unsaved parameter. The list is read first: the new parameter's
// order comes after every order known, also when the form is entered
// directly.
export default class AdminFlowParamsNewRoute extends Route {
  @service store;

  async model() {
    try {
      await this.store.findAll('flow-param');
    } catch {
      // the data layer has told why; the orders known are used
    }
    return this.store.createRecord('flow-param', { type: 'text', values: [] });
  }
}
