import Component from '@glimmer/component';
import { on } from '@ember/modifier';
import FormField, { fieldValue, setFieldValue } from './form-field';

// A number input in the form layout; an empty input is null.
export default class FormNum extends Component {
  get value() {
    const v = fieldValue(this.args);
    return v === null || v === undefined ? '' : v;
  }

  update = (event) => {
    const text = event.target.value;
    setFieldValue(this.args, text === '' ? null : Number(text));
  };

  <template>
    <FormField @name={{@name}} @label={{@label}} @required={{@required}} @help={{@help}} @errors={{@errors}} as |id|>
      <input
        id={{id}}
        name={{id}}
        class="form-control"
        type="number"
        value={{this.value}}
        required={{@required}}
        size={{@size}}
        min={{@min}}
        max={{@max}}
        placeholder={{@placeholder}}
        disabled={{@disabled}}
        {{on "input" this.update}}
        ...attributes
      />
    </FormField>
  </template>
}
