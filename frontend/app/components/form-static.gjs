import Component from '@glimmer/component';
import FormField, { fieldValue } from './form-field';

// A value shown as text in the form layout (no input, no errors).
export default class FormStatic extends Component {
  get value() {
    return fieldValue(this.args);
  }

  <template>
    <FormField @name={{@name}} @label={{@label}} @help={{@help}} @noFeedback={{true}}>
      <p class="form-control-static" data-test-static={{@name}}>{{this.value}}</p>
    </FormField>
  </template>
}
