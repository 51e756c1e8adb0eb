import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { loadFlowRelations, readAll } from '../../../utils/flows';

// What the flow form works on: the flow, all templates and all flow
// parameters, read on each entry.
export async function flowFormModel(store, flow) {
  const [templates, flowParams] = await Promise.all([
    readAll(store, 'template'),
    readAll(store, 'flow-param'),
    flow.isNew ? null : loadFlowRelations(store, flow),
  ]);
  return { flow, templates, flowParams };
}

// A new, unsaved flow; the controller discards it when the screen is left.
export default class InfraFlowsNewRoute extends Route {
  @service store;

  model() {
    return flowFormModel(this.store, this.store.createRecord('flow'));
  }

  // A form entered by the page's first transition has no screen of the
  // client before it to go back to.
  setupController(controller, model, transition) {
    super.setupController(controller, model, transition);
    controller.firstScreen = !transition?.from;
    controller.setUp();
  }
}
