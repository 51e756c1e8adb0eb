import Route from '@ember/routing/route';

export default class MonitoringHistoryRoute extends Route {
  setupController(controller, model) {
    super.setupController(controller, model);
    controller.load();
  }
}
