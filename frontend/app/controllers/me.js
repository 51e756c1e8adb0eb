import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { action } from '@ember/object';
import { bootData } from '../utils/boot';

export default class MeController extends Controller {
  @service intl;
  @service toaster;
  @service router;

  @tracked newPassword = '';
  @tracked confirmation = '';

  get title() {
    return this.intl.t('my-account.title');
  }

  get locales() {
    return bootData().locales || [];
  }

  @action setNewPassword(event) {
    this.newPassword = event.target.value;
  }

  @action setConfirmation(event) {
    this.confirmation = event.target.value;
  }

  // On each key release: a typed new password that the confirmation does
  // not repeat marks the confirmation invalid, which blocks the submit.
  @action checkMatch() {
    const input = document.getElementById('field_newPasswordConfirmation');
    if (!input) return;
    const mismatch = this.newPassword !== '' && this.confirmation !== this.newPassword;
    input.setCustomValidity(mismatch ? this.intl.t('my-account.new-password-confirmation.must-match') : '');
  }

  @action async save(event) {
    event.preventDefault();
    const user = this.model;
    user.passwordGen = this.newPassword;
    try {
      await user.save();
    } catch {
      return; // the adapter told the user; a 400 shows under the fields
    }
    this.toaster.success(this.intl.t('my-account.updated.toaster'));
    const known = this.locales.some((l) => l.id === user.language);
    this.intl.setLocale([known ? user.language : bootData().defaultLocale]);
  }

  @action cancel() {
    if (window.history.length > 1) window.history.back();
    else this.router.transitionTo('index');
  }

  // Leaving undoes unsaved changes and empties both password inputs.
  reset() {
    this.model?.rollback?.();
    if (this.model) this.model.passwordGen = null;
    this.newPassword = '';
    this.confirmation = '';
  }
}
