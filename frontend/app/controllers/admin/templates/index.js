import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import ListState from '../../../utils/list-state';
import { request } from '../../../utils/ajax';

export default class AdminTemplatesIndexController extends Controller {
  @service intl;
  @service store;
  @service toaster;
  @service currentUser;

  list = new ListState({ sort: ['name', true], filterProperties: ['name'] });

  constructor() {
    super(...arguments);
    // The saved templates of the store: a copy joins the list at once.
    const store = this.store;
    this.list.content = {
      toArray: () => store.peekAll('template').filter((t) => !t.isNew && !t.isDeleted),
    };
  }

  get title() {
    return this.intl.t('admin.templates.title');
  }

  get canEdit() {
    return this.currentUser.hasRight('access', 'administration');
  }

  @action
  async regenerate(template) {
    try {
      await request(`/api/templates/${encodeURIComponent(template.id)}/regenFlows`, { method: 'PUT' });
    } catch {
      this.toaster.error(this.intl.t('admin.templates.update-rule.failure'));
      return;
    }
    this.toaster.success(this.intl.t('admin.templates.update-rule.success'));
  }

  @action
  async duplicate(template) {
    const copy = this.store.createRecord('template', {
      name: `${template.name}_clone`,
      rules: structuredClone(template.rules ?? []),
    });
    try {
      await copy.save();
    } catch {
      copy.unloadRecord();
      this.toaster.error(this.intl.t('admin.templates.clone.failure'));
      return;
    }
    this.toaster.success(this.intl.t('admin.templates.clone.success', { name: template.name }));
  }

  reset() {
    this.list.reset();
  }
}
