import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import ListState from '../../../utils/list-state';
import TextBody from '../../../components/admin/text-body';

export default class AdminAuthSourcesIndexController extends Controller {
  @service intl;
  @service modal;
  @service store;
  @service toaster;

  list = new ListState({
    sort: ['name', true],
    filterProperties: ['name', 'address', 'port'],
  });

  get title() {
    return this.intl.t('admin.auth-sources.index.title');
  }

  // No paging: every source that passes the filter.
  get sources() {
    return this.list.filteredContent.filter((s) => !s.isNew);
  }

  // The source's users are counted first; a failed read opens no dialog.
  @action
  async delete(source) {
    const t = (key, values) => this.intl.t(key, values);
    let count;
    try {
      const users = await this.store.query('user', { source: source.id });
      count = users.filter(
        (u) => u.belongsTo('source').id() === String(source.id),
      ).length;
    } catch {
      return;
    }
    const confirmed = await this.modal.confirm({
      title: t('admin.auth-sources.delete.title'),
      body: TextBody,
      data: {
        lines: [
          t('admin.auth-sources.delete.message1', { count }),
          count !== 0 ? t('admin.auth-sources.delete.message2') : null,
          t('admin.auth-sources.delete.message3', { name: source.name }),
        ],
      },
      confirmLabel: t('button.delete'),
      cancelLabel: t('button.cancel'),
    });
    if (!confirmed) return;
    try {
      await source.destroyRecord();
      this.toaster.success(t('admin.auth-sources.delete.toaster'));
    } catch {
      source.rollback();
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
