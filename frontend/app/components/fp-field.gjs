import Component from '@glimmer/component';
import { get, set } from '@ember/object';
import FormChoice from './form-choice';
import FormNum from './form-num';
import FormText from './form-text';

const empty = (v) => v === null || v === undefined || v === '';

// The flow form's input for one flow parameter (@fp), bound to the flow's
// parameter object (@params) under the parameter's name. An empty entry
// takes the parameter's default value, shown and written into @params.
export default class FpField extends Component {
  constructor(owner, args) {
    super(owner, args);
    const { fp, params } = args;
    if (fp && params && empty(params[fp.name]) && !empty(fp.defaultValue)) {
      set(params, fp.name, fp.defaultValue);
    }
  }

  get name() {
    return `params_${this.args.fp.name}`;
  }

  get label() {
    return `${this.args.fp.label} :`;
  }

  get value() {
    const v = this.args.params ? get(this.args.params, this.args.fp.name) : undefined;
    return empty(v) && !empty(this.args.fp.defaultValue) ? this.args.fp.defaultValue : v;
  }

  get kind() {
    return this.args.fp.type === 'choice' ? 'choice' : this.args.fp.type === 'number' ? 'number' : 'text';
  }

  // Values are texts: a number field gives its number's text, or "".
  update = (value) => {
    const text = this.kind === 'number' ? (value === null || value === undefined ? '' : String(value)) : value;
    if (this.args.params) set(this.args.params, this.args.fp.name, text);
  };

  <template>
    {{#if (isKind this.kind "choice")}}
      <FormChoice
        @name={{this.name}}
        @label={{this.label}}
        @required={{@fp.mandatory}}
        @errors={{@errors}}
        @prompt="Choisissez..."
        @content={{@fp.values}}
        @value={{this.value}}
        @onChange={{this.update}}
      />
    {{else if (isKind this.kind "number")}}
      <FormNum @name={{this.name}} @label={{this.label}} @required={{@fp.mandatory}} @errors={{@errors}} @value={{this.value}} @onChange={{this.update}} />
    {{else}}
      <FormText @name={{this.name}} @label={{this.label}} @required={{@fp.mandatory}} @errors={{@errors}} @value={{this.value}} @onChange={{this.update}} />
    {{/if}}
  </template>
}

function isKind(kind, wanted) {
  return kind === wanted;
}
