import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { action } from '@ember/object';
import { waitForPromise } from '@ember/test-waiters';

export default class LoginController extends Controller {
  @service currentUser;
  @service router;

  title = '';
  @tracked login = '';
  @tracked password = '';
  @tracked failed = false;
  @tracked busy = false;

  @action setLogin(event) {
    this.login = event.target.value;
  }

  @action setPassword(event) {
    this.password = event.target.value;
  }

  // Any failure (refused, no network, not JSON) shows "error.login" and
  // keeps what was typed.
  @action async submit(event) {
    event.preventDefault();
    this.failed = false;
    this.busy = true;
    // the cleared style is drawn before the request leaves
    await waitForPromise(new Promise((resolve) => setTimeout(resolve, 0)));
    try {
      await this.currentUser.authenticate(this.login, this.password);
    } catch {
      this.failed = true;
      return;
    } finally {
      this.busy = false;
    }
    this.login = '';
    this.password = '';
    this.router.transitionTo('index');
  }
}
