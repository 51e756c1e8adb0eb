import Component from '@glimmer/component';
import FormField, { fieldValue, setFieldValue } from './form-field';
import SelectOptions from './select-options';

// A select-options list in the form layout.
export default class FormChoice extends Component {
  get value() {
    return fieldValue(this.args);
  }

  update = (value) => {
    setFieldValue(this.args, value);
    this.args.action?.(value);
  };

  <template>
    <FormField @name={{@name}} @label={{@label}} @required={{@required}} @help={{@help}} @errors={{@errors}} @noFeedback={{true}} as |id|>
      <SelectOptions
        id={{id}}
        name={{id}}
        @content={{@content}}
        @value={{this.value}}
        @optionValuePath={{@optionValuePath}}
        @optionLabelPath={{@optionLabelPath}}
        @prompt={{@prompt}}
        @multiple={{@multiple}}
        @required={{@required}}
        @disabled={{@disabled}}
        @onChange={{this.update}}
      />
    </FormField>
  </template>
}
