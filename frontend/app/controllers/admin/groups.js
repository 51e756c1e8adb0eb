import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import NewGroupBody from '../../components/admin/new-group-body';

function byName(a, b) {
  return String(a.name ?? '').localeCompare(String(b.name ?? ''));
}

export default class AdminGroupsController extends Controller {
  @service intl;
  @service modal;
  @service store;
  @service toaster;
  @service router;

  // The name typed in the add dialog, kept between openings.
  draft = { name: '' };

  get groups() {
    return [...(this.model ?? [])]
      .filter((g) => !g.isNew && !g.isDeleted)
      .sort(byName);
  }

  @action
  async add() {
    const t = (key) => this.intl.t(key);
    const confirmed = await this.modal.confirm({
      title: t('admin.groups.new.title'),
      body: NewGroupBody,
      data: {
        draft: this.draft,
        placeholder: t('admin.groups.name.placeholder'),
      },
      confirmLabel: t('button.create'),
      cancelLabel: t('button.cancel'),
    });
    if (!confirmed) return;
    const name = this.draft.name ?? '';
    if (name === '') {
      this.toaster.error(t('admin.groups.new.errors.empty-name'));
      return;
    }
    const group = this.store.createRecord('group', { name });
    try {
      await group.save();
    } catch (e) {
      const messages = (e?.errors ?? [])
        .map((x) => x.detail ?? x.message)
        .filter(Boolean);
      if (messages.length) this.toaster.error(messages.join(' '));
      group.unloadRecord();
      return;
    }
    this.router.transitionTo('admin.groups.edit', group.id);
  }
}
