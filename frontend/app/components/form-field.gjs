import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { modifier } from 'ember-modifier';
import { get } from '@ember/object';
import PopOver from './pop-over';

// The layout every form field shares: the label (2 columns, a red "*"
// when required, a help icon with its popover), the input (6 columns) with
// the browser's own validity shown as a check mark or a cross, and the
// help block (4 columns) listing this field's errors.
export function errorsFor(errors, name) {
  if (!errors) return [];
  if (typeof errors.errorsFor === 'function') return errors.errorsFor(name).map((e) => e.message);
  const list = Array.isArray(errors) ? errors : typeof errors.toArray === 'function' ? errors.toArray() : [];
  return list.map((e) => (typeof e === 'string' ? e : (e.message ?? e.detail ?? String(e))));
}

// A field's value: @value when given, else the record's property @name.
export function fieldValue(args) {
  if ('value' in args) return args.value;
  return args.model ? get(args.model, args.field ?? args.name) : undefined;
}

export function setFieldValue(args, value) {
  if (args.onChange) args.onChange(value);
  else if (args.model) args.model[args.field ?? args.name] = value;
}

export default class FormField extends Component {
  @tracked validity = null;

  get messages() {
    return errorsFor(this.args.errors, this.args.name);
  }

  get hasError() {
    return this.messages.length > 0;
  }

  get inputId() {
    return `field_${this.args.name}`;
  }

  // Follows the browser's judgement of the input (required, pattern, length).
  watch = modifier((element) => {
    const input = element.querySelector('input, select, textarea');
    if (!input) return;
    const judge = () => {
      this.validity = input.checkValidity() ? 'valid' : 'invalid';
    };
    judge();
    input.addEventListener('input', judge);
    input.addEventListener('change', judge);
    return () => {
      input.removeEventListener('input', judge);
      input.removeEventListener('change', judge);
    };
  });

  <template>
    <div class="form-group {{unless @noFeedback 'has-feedback'}} {{if this.hasError 'has-error'}}" data-test-field={{@name}} {{this.watch}}>
      <label class="col-sm-2 control-label" for={{this.inputId}}>
        {{@label}}
        {{#if @required}}<strong class="pm-required">*</strong>{{/if}}
        {{#if @help}}
          <PopOver @message={{@help}} @triggerMethod="hover"><i class="glyphicon glyphicon-question-sign"></i></PopOver>
        {{/if}}
      </label>
      <div class="col-sm-6">
        {{yield this.inputId}}
        {{#unless @noFeedback}}
          {{#if this.validity}}
            <span class="glyphicon form-control-feedback {{if (eq this.validity 'valid') 'glyphicon-ok pm-valid' 'glyphicon-remove pm-invalid'}}" aria-hidden="true"></span>
          {{/if}}
        {{/unless}}
      </div>
      <div class="col-sm-4 help-block" data-test-field-errors>
        {{#each this.messages as |message|}}
          <div>{{message}}</div>
        {{/each}}
      </div>
    </div>
  </template>
}

function eq(a, b) {
  return a === b;
}
