import Component from '@glimmer/component';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField, { fieldValue, setFieldValue } from './form-field';
import { genRandomPassword } from '../utils/password';

// A password input in the form layout; with @canGenerate a button fills it
// with a new 15-character password.
export default class FormPassword extends Component {
  get value() {
    return fieldValue(this.args) ?? '';
  }

  update = (event) => setFieldValue(this.args, event.target.value);

  generate = () => setFieldValue(this.args, genRandomPassword(15));

  <template>
    <FormField @name={{@name}} @label={{@label}} @required={{@required}} @help={{@help}} @errors={{@errors}} as |id|>
      <div class={{if @canGenerate "input-group"}}>
        <input
          id={{id}}
          name={{id}}
          class="form-control"
          type="password"
          autocomplete="new-password"
          value={{this.value}}
          required={{@required}}
          pattern={{@pattern}}
          placeholder={{@placeholder}}
          disabled={{@disabled}}
          maxlength={{@maxlength}}
          {{on "input" this.update}}
          ...attributes
        />
        {{#if @canGenerate}}
          <span class="input-group-btn">
            <button type="button" class="btn btn-default" title={{t "infra.partners.password.generate.text"}} data-test-generate {{on "click" this.generate}}>
              <i class="pmicon pmicon-key"></i>
              {{t "infra.partners.password.generate.label"}}
            </button>
          </span>
        {{/if}}
      </div>
    </FormField>
  </template>
}
