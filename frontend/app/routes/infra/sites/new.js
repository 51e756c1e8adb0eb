import Route from '@ember/routing/route';
import { service } from '@ember/service';

// A new, unsaved site; the controller discards it when the screen is left.
export default class InfraSitesNewRoute extends Route {
  @service store;

  model() {
    return this.store.createRecord('site');
  }
}
