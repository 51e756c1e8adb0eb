import Component from '@glimmer/component';
import { on } from '@ember/modifier';
import { modifier } from 'ember-modifier';

const eq = (a, b) => a !== null && a !== undefined && String(a) === String(b);

// A list of choices {id, label}; `@value` is the chosen id. With `@prompt`
// the first option is the prompt (value "-1", chosen while the value is
// empty, giving null); without one an empty value takes the first choice.
export default class ChoiceSelect extends Component {
  get options() {
    return (this.args.content ?? []).map((c, index) => ({ ...c, index, selected: eq(c.id, this.args.value) }));
  }

  get noneChosen() {
    return !this.options.some((o) => o.selected);
  }

  // Without a prompt, nothing chosen means the first choice.
  takeFirst = modifier(() => {
    if (this.args.prompt === undefined && this.noneChosen && this.options.length) {
      const first = this.options[0].id;
      Promise.resolve().then(() => this.args.onChange?.(first));
    }
  });

  changed = (event) => {
    const index = parseInt(event.target.value, 10);
    const chosen = this.args.content?.[index];
    this.args.onChange?.(chosen ? chosen.id : null);
  };

  <template>
    <select
      class="form-control"
      id={{@id}}
      name={{@id}}
      disabled={{@disabled}}
      required={{@required}}
      {{this.takeFirst @content @value}}
      {{on "change" this.changed}}
      ...attributes
    >
      {{#if @prompt}}
        <option value={{if @required "" "-1"}} selected={{this.noneChosen}}>{{@prompt}}</option>
      {{/if}}
      {{#each this.options as |o|}}
        <option value={{o.index}} selected={{o.selected}}>{{o.label}}</option>
      {{/each}}
    </select>
  </template>
}
