import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import ListState from '../../../utils/list-state';
import TextBody from '../../../components/admin/text-body';

export default class AdminUsersIndexController extends Controller {
  @service intl;
  @service modal;
  @service toaster;
  @service currentUser;

  list = new ListState({
    sort: ['login', true],
    filterProperties: ['login', 'firstname', 'lastname', 'source.name'],
  });

  get title() {
    return this.intl.t('admin.users.title');
  }

  get users() {
    return this.list.paginatedContent.filter((u) => !u.isNew);
  }

  // One's own account is never offered for deletion: the alert says so and
  // nothing is sent.
  @action
  async delete(user) {
    const t = (key, values) => this.intl.t(key, values);
    if (user.login === this.currentUser.model?.login) {
      await this.modal.alert({
        title: t('admin.users.delete.own-account.title'),
        body: TextBody,
        data: { lines: [t('admin.users.delete.own-account.warning')] },
        closeLabel: t('button.close'),
      });
      return;
    }
    const confirmed = await this.modal.confirm({
      title: t('admin.users.delete.title'),
      body: TextBody,
      data: { lines: [t('admin.users.delete.warning', { login: user.login })] },
      confirmLabel: t('button.delete'),
      cancelLabel: t('button.cancel'),
    });
    if (!confirmed) return;
    try {
      await user.destroyRecord();
      this.toaster.success(t('admin.users.delete.toaster.success'));
    } catch {
      user.rollback();
      this.toaster.error(t('admin.users.delete.toaster.error'));
    }
  }

  @action
  setFilter(text) {
    this.list.setFilter(text);
  }

  reset() {
    this.list.reset();
  }
}
