import Route from '@ember/routing/route';
import { service } from '@ember/service';

// The stored template, read again whenever the editor opens.
export default class AdminTemplatesEditRoute extends Route {
  @service store;
  @service('tasks-list') tasks;

  async model({ template_id }) {
    await this.tasks.loaded;
    return this.store.findRecord('template', template_id, { reload: true });
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    controller.begin();
  }
}
