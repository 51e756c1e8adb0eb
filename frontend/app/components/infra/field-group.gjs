import Component from '@glimmer/component';
import HelpIcon from './help-icon';

// One field of a form in the forms' layout: the label (2 of 12 columns,
// a red "*" when required, a help icon), the input given as block (6) and
// the messages of the answer's error list under `@name` (4).
export default class FieldGroup extends Component {
  get id() {
    return `field_${this.args.name}`;
  }

  get messages() {
    const errors = this.args.errors;
    const list = errors?.errorsFor?.(this.args.errorKey ?? this.args.name) ?? [];
    return (list.toArray?.() ?? list).map((e) => e.message);
  }

  <template>
    <div class="form-group has-feedback {{if this.messages.length 'has-error'}}" data-test-field={{@name}}>
      <label class="col-sm-2 control-label" for={{this.id}}>
        {{@label}}
        {{#if @required}}<strong class="text-danger pm-required">*</strong>{{/if}}
        {{#if @help}}<HelpIcon @message={{@help}} />{{/if}}
      </label>
      <div class="col-sm-6">{{yield this.id}}</div>
      <div class="col-sm-4 help-block" data-test-messages={{@name}}>
        {{#each this.messages as |m|}}<div>{{m}}</div>{{/each}}
      </div>
    </div>
  </template>
}
