import Component from '@glimmer/component';
import { on } from '@ember/modifier';
import FormField, { fieldValue, setFieldValue } from './form-field';

// A text input in the form layout: @name (id "field_<name>"), @label,
// @model (the record) or @value with @onChange, @errors, @type, @required,
// @pattern, @placeholder, @disabled, @maxlength, @help.
export default class FormText extends Component {
  get value() {
    return fieldValue(this.args) ?? '';
  }

  update = (event) => setFieldValue(this.args, event.target.value);

  <template>
    <FormField @name={{@name}} @label={{@label}} @required={{@required}} @help={{@help}} @errors={{@errors}} as |id|>
      <input
        id={{id}}
        name={{id}}
        class="form-control"
        type={{if @type @type "text"}}
        value={{this.value}}
        required={{@required}}
        pattern={{@pattern}}
        placeholder={{@placeholder}}
        disabled={{@disabled}}
        maxlength={{@maxlength}}
        {{on "input" this.update}}
        ...attributes
      />
    </FormField>
  </template>
}
