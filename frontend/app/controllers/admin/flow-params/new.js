import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';

// Choice values are kept sorted without regard to case.
export function sortValues(values) {
  return [...values].sort((a, b) => {
    const x = a.toLowerCase();
    const y = b.toLowerCase();
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// The order after the highest one known (missing and zero orders ignored).
export function nextOrder(params) {
  let max = 0;
  for (const p of params) {
    const o = Number(p.order);
    if (o && o > max) max = o;
  }
  return max + 1;
}

// The flow-parameter form, for a new parameter and an existing one (edit.js).
export default class AdminFlowParamsNewController extends Controller {
  @service intl;
  @service router;
  @service store;
  @service toaster;

  @tracked newValue = '';

  get title() {
    if (!this.model || this.model.isNew) return this.intl.t('admin.flow-parameters.new.title');
    return this.intl.t('admin.flow-parameters.edit.title', { name: this.model.name });
  }

  get types() {
    return ['text', 'choice', 'number'].map((id) => ({ id, label: this.intl.t(`admin.flow-parameters.type.${id}`) }));
  }

  get isChoice() {
    return this.model?.type === 'choice';
  }

  get isNumber() {
    return this.model?.type === 'number';
  }

  @action
  setNewValue(event) {
    this.newValue = event.target.value;
  }

  // Enter adds the value and never submits the form.
  @action
  valueKey(event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      this.addValue();
    }
  }

  @action
  addValue() {
    const value = this.newValue;
    const values = this.model.values ?? [];
    if (value !== '' && !values.includes(value)) this.model.values = sortValues([...values, value]);
    this.newValue = '';
    document.getElementById('field_values')?.focus();
  }

  @action
  removeValue(value, event) {
    event?.preventDefault();
    this.model.values = (this.model.values ?? []).filter((v) => v !== value);
  }

  @action
  async save(event) {
    event?.preventDefault();
    const param = this.model;
    if (param.isNew) {
      const known = this.store.peekAll('flow-param').filter((p) => p !== param && !p.isNew);
      param.order = nextOrder(known);
    }
    if (param.type !== 'choice') param.values = [];
    try {
      await param.save();
    } catch {
      return;
    }
    this.toaster.success(this.intl.t('admin.flow-parameters.created.toaster'));
    this.router.transitionTo('admin.flow_params');
  }

  @action
  cancel() {
    if (window.history.length > 1) window.history.back();
    else this.router.transitionTo('admin.flow_params');
  }

  // Leaving discards a new parameter, restores an existing one and empties
  // the value field.
  reset() {
    this.newValue = '';
    const param = this.model;
    if (!param || param.isDestroyed || param.isDestroying) return;
    if (param.isNew) param.unloadRecord();
    else param.rollback();
  }
}
