import Route from '@ember/routing/route';

// The screen keeps its state and data for the application's life: only
// the first display loads.
export default class ReportsMainRoute extends Route {
  setupController(controller, model) {
    super.setupController(controller, model);
    if (!controller.loadedOnce) controller.load();
  }
}
