import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { recordIdentifierFor } from '@warp-drive/core';
import UserFormController from './user-form';
import { genRandomPassword } from '../../../utils/password';

export default class AdminUsersEditController extends UserFormController {
  @tracked newPassword = '';
  @tracked lastAdminErrors = [];
  @tracked saveErrors = [];

  get title() {
    return this.intl.t('admin.users.edit.title', { name: this.model?.login });
  }

  @action
  drawPassword() {
    this.newPassword = genRandomPassword(10);
  }

  get globalErrors() {
    return this.saveErrors;
  }

  @action
  async save(event) {
    event?.preventDefault();
    const user = this.model;
    this.lastAdminErrors = [];
    this.saveErrors = [];
    if (this.newPassword) user.passwordGen = this.newPassword;
    try {
      await user.save();
    } catch {
      this.lastAdminErrors = this.messagesOf('last_admin');
      this.saveErrors = this.messagesOf('global');
      // The groups as the server holds them.
      if (!user.isDestroyed) {
        user.store.cache.rollbackRelationships(recordIdentifierFor(user));
        await user.hasMany('groups').reload();
      }
      return;
    }
    this.newPassword = '';
    this.forgetPassword(user);
    // The server ignores the groups of one's own record: show what it kept.
    user.reload().catch(() => {});
    this.router.transitionTo('admin.users');
  }

  // Leaving restores the stored values and forgets the new password.
  reset() {
    this.newPassword = '';
    this.lastAdminErrors = [];
    this.saveErrors = [];
    const user = this.model;
    if (user && !user.isDestroyed && !user.isDestroying) user.rollback();
  }
}
