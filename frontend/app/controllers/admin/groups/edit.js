import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import GroupDeleteBody from '../../../components/admin/text-body';

// The rights in `showOrder`, grouped by category and then by target, each in
// the order of its first right.
export function groupRights(rights) {
  const sorted = [...rights].sort(
    (a, b) => (a.showOrder ?? 0) - (b.showOrder ?? 0),
  );
  const categories = [];
  for (const right of sorted) {
    let category = categories.find((c) => c.name === right.category);
    if (!category) {
      category = { name: right.category, targets: [] };
      categories.push(category);
    }
    let target = category.targets.find((x) => x.name === right.target);
    if (!target) {
      target = { name: right.target, rights: [] };
      category.targets.push(target);
    }
    target.rights.push(right);
  }
  return categories.map((c) => ({
    ...c,
    titleKey: `admin.groups.rights.categories.${c.name}.title`,
    targets: c.targets.map((x) => ({
      ...x,
      titleKey: `admin.groups.rights.categories.${c.name}.targets.${x.name}`,
    })),
  }));
}

export default class AdminGroupsEditController extends Controller {
  @service intl;
  @service modal;
  @service store;
  @service toaster;
  @service router;

  @tracked saveError = null;
  @tracked unknownUser = false;

  get title() {
    return this.intl.t('admin.groups.edit.title');
  }

  get group() {
    return this.model?.group;
  }

  get categories() {
    return groupRights(this.model?.rights ?? []);
  }

  @action
  setName(name) {
    this.group.name = name;
  }

  firstMessage(errors, key) {
    return errors?.errorsFor(key)?.[0]?.message;
  }

  @action
  async save() {
    this.saveError = null;
    const group = this.group;
    if (group.hasMany('rights').ids().length === 0) {
      this.toaster.warning(this.intl.t('admin.groups.edit.toaster.no-right'));
      return;
    }
    try {
      await group.save();
      this.toaster.success(this.intl.t('admin.groups.edit.toaster.success'));
    } catch {
      this.saveError =
        this.firstMessage(group.errors, 'last_admin') ??
        this.firstMessage(group.errors, 'name') ??
        this.intl.t('admin.groups.edit.toaster.error');
    }
  }

  // Drops the unsaved changes, reads the group again and reloads the page.
  @action
  async cancel() {
    const group = this.group;
    group.rollback();
    try {
      await group.reload();
    } finally {
      window.location.reload();
    }
  }

  @action
  async delete() {
    const t = (key) => this.intl.t(key);
    const confirmed = await this.modal.confirm({
      title: t('admin.groups.delete.title'),
      body: GroupDeleteBody,
      data: {
        heading: t('admin.groups.delete.title'),
        lines: [t('admin.groups.delete.warning')],
        lineClass: 'text-danger',
      },
      confirmLabel: t('button.delete'),
      cancelLabel: t('button.cancel'),
    });
    if (!confirmed) return;
    const group = this.group;
    try {
      await group.destroyRecord();
    } catch (e) {
      const lastAdmin =
        group.errors?.errorsFor('last_admin')?.length > 0 ||
        (e?.errors ?? []).some(
          (x) => x?.source?.pointer === 'data/attributes/last_admin',
        );
      this.toaster.error(
        t(
          lastAdmin
            ? 'admin.groups.delete.toaster.last-admin'
            : 'admin.groups.delete.toaster.error',
        ),
      );
      group.rollback();
      return;
    }
    this.toaster.success(t('admin.groups.delete.toaster.success'));
    this.router.transitionTo('admin.groups');
  }

  // A suggestion of the member search: the user is read and added once; a
  // choice without a user says so.
  @action
  async addUser(suggestion) {
    const id =
      suggestion && typeof suggestion === 'object' ? suggestion.id : null;
    if (!id || String(id) === '0') {
      this.unknownUser = true;
      return;
    }
    this.unknownUser = false;
    const user = await this.store.findRecord('user', String(id));
    const users = await this.group.users;
    if (!users.includes(user)) users.push(user);
  }

  @action
  async removeUser(user) {
    const users = await this.group.users;
    const at = users.indexOf(user);
    if (at !== -1) users.splice(at, 1);
  }

  reset() {
    this.saveError = null;
    this.unknownUser = false;
    const group = this.group;
    if (group && !group.isDestroyed && !group.isDestroying) group.rollback();
  }
}
