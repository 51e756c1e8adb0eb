import Route from '@ember/routing/route';

// The audit trail asks for its page with the panel's current choices each
// time the screen is entered.
export default class AdminAuditRoute extends Route {
  setupController(controller, model) {
    super.setupController(controller, model);
    controller.load();
  }
}
