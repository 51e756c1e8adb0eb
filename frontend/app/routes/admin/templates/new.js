import Route from '@ember/routing/route';
import { service } from '@ember/service';

// A new, unsaved template: named in the interface language, with one rule
// whose mode the editor makes "auto", the condition "default" and six empty
// task lists.
export default class AdminTemplatesNewRoute extends Route {
  @service store;
  @service intl;
  @service('tasks-list') tasks;

  async model() {
    await this.tasks.loaded;
    const empty = () => ({ pre: [], post: [], error: [] });
    return this.store.createRecord('template', {
      name: this.intl.t('admin.templates.creation.name'),
      rules: [
        {
          name: this.intl.t('admin.templates.rules.new'),
          mode: '',
          when: 'default',
          tasks: { sender: empty(), receiver: empty() },
        },
      ],
    });
  }

  setupController(controller, model) {
    super.setupController(controller, model);
    controller.begin();
  }
}
