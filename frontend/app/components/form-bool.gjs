import Component from '@glimmer/component';
import { on } from '@ember/modifier';
import FormField, { fieldValue, setFieldValue } from './form-field';

// A check box in the form layout, bound to @checked (or the record's @name).
export default class FormBool extends Component {
  get checked() {
    return Boolean('checked' in this.args ? this.args.checked : fieldValue(this.args));
  }

  update = (event) => setFieldValue(this.args, event.target.checked);

  <template>
    <FormField @name={{@name}} @label={{@label}} @help={{@help}} @errors={{@errors}} @noFeedback={{true}} as |id|>
      <div class="checkbox">
        <input id={{id}} name={{id}} type="checkbox" checked={{this.checked}} disabled={{@disabled}} {{on "change" this.update}} ...attributes />
      </div>
    </FormField>
  </template>
}
