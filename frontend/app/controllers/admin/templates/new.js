import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { guidFor } from '@ember/object/internals';
import { TemplateDraft } from '../../../utils/template-draft';

// The template editor, for a new template and a stored one (edit.js): the
// rules are edited in a draft and written into the record when saved.
export default class AdminTemplatesNewController extends Controller {
  @service intl;
  @service router;
  @service toaster;
  @service('tasks-list') tasks;

  @tracked draft = null;

  get title() {
    if (!this.model || this.model.isNew) return this.intl.t('admin.templates.new.title');
    return this.intl.t('admin.templates.edit.title', { name: this.model.name });
  }

  get taskTypes() {
    return this.tasks.tasksList ?? [];
  }

  // Entered with a record: the draft of its rules.
  begin() {
    this.draft = new TemplateDraft(this.model.rules, this.taskTypes);
  }

  // The element ids of a node's tree entry and detail form.
  nodeId = (node) => `tpl-node-${guidFor(node)}`;
  detailId = (node) => `tpl-detail-${guidFor(node)}`;

  @action
  rename(name) {
    this.model.name = name;
  }

  @action
  toggle(node) {
    node.expanded = !node.expanded;
  }

  // The node and its detail form are highlighted, the form brought into view.
  @action
  focus(node) {
    this.draft.focused = node;
    document.getElementById(this.detailId(node))?.scrollIntoView({ block: 'nearest' });
  }

  // Entering a field focuses the innermost element holding it.
  @action
  focusDetail(node, event) {
    event.stopPropagation();
    if (this.draft.focused !== node) this.focus(node);
  }

  @action
  addRule() {
    this.draft.addRule(this.intl.t('admin.templates.rules.new'));
  }

  @action
  moveRule(rule, dir) {
    this.draft.moveRule(rule, dir);
  }

  @action
  deleteRule(rule) {
    this.draft.deleteRule(rule);
  }

  @action
  addTask(phase) {
    this.draft.addTask(phase, this.intl.t('admin.templates.rules.tasks.new'));
  }

  @action
  moveTask(phase, task, dir) {
    this.draft.moveTask(phase, task, dir);
  }

  @action
  deleteTask(phase, task) {
    this.draft.deleteTask(phase, task);
  }

  @action
  async save(event) {
    event?.preventDefault();
    const template = this.model;
    template.rules = this.draft.toJSON();
    try {
      await template.save();
    } catch {
      // the data layer has told its part; the editor keeps what was entered
      this.toaster.error(this.intl.t('admin.templates.creation.failure'));
      return;
    }
    this.toaster.success(this.intl.t('admin.templates.creation.success'));
    this.router.transitionTo('admin.templates');
  }

  // Back in the history, or to the list when the history holds only this page.
  @action
  cancel() {
    if (window.history.length > 1) window.history.back();
    else this.router.transitionTo('admin.templates');
  }

  // Leaving (or going to another template) discards a new template and the
  // unsaved changes of a stored one.
  reset() {
    this.draft = null;
    const template = this.model;
    if (!template || template.isDestroyed || template.isDestroying) return;
    if (template.isNew) template.unloadRecord();
    else template.rollback();
  }
}
