import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { bootData } from '../utils/boot';
import { setupLocales } from '../utils/locale';

// Start-up: the services (the task types are asked for at once when a user
// is logged in; else on first use, as an anonymous read is refused), the
// translations, the French date and number locales, then the current user
// of the boot object; only then is the address asked for entered, through
// its guards (an anonymous start shows the login page).
export default class ApplicationRoute extends Route {
  @service intl;
  @service currentUser;
  @service modal;
  @service toaster;
  @service tasksList;
  @service frame;
  @service router;

  async beforeModel(transition) {
    void this.modal;
    void this.toaster;
    setupLocales();

    const boot = bootData();
    if (!boot.currentUser || String(boot.currentUser) === '0') {
      this.intl.setLocale([boot.defaultLocale]);
    } else {
      void this.tasksList.tasksList; // asks for the task types at once
      await this.currentUser.reload();
    }
    this.frame.start();
    const target = transition.to?.name;
    if (this.currentUser.isAnonymous && target !== 'login') {
      this.router.transitionTo('login');
      return;
    }
    const where = this.frame.refusalFor(transition);
    if (where && target !== where) this.router.transitionTo(where);
  }
}
