import { action } from '@ember/object';
import UserFormController from './user-form';

export default class AdminUsersNewController extends UserFormController {
  get title() {
    return this.intl.t('admin.users.new.title');
  }

  @action
  async save(event) {
    event?.preventDefault();
    const user = this.model;
    try {
      await user.save();
    } catch {
      return; // a 400 puts its messages under the fields
    }
    this.forgetPassword(user);
    this.toaster.success(this.intl.t('admin.users.new.toaster.success'));
    this.router.transitionTo('admin.users');
  }

  // Leaving discards the unsaved user.
  reset() {
    const user = this.model;
    if (user && user.isNew && !user.isDestroyed && !user.isDestroying)
      user.unloadRecord();
  }
}
