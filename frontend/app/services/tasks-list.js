import Service from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { request } from '../utils/ajax';

// The task types of the template editor, read once when the client starts;
// empty for the page's life when the read fails.
export default class TasksListService extends Service {
  @tracked tasksList = [];

  constructor(...args) {
    super(...args);
    this.loaded = request('/ajax/templates/tasks-list').then(
      (answer) => {
        if (this.isDestroyed) return;
        for (const [k, v] of Object.entries(answer || {})) this[k] = v;
      },
      () => {},
    );
  }
}
