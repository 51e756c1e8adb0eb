import Component from '@glimmer/component';
import { on } from '@ember/modifier';

// The number written by an input's text: a base-10 integer, or null.
export function numericValue(text) {
  if (text === null || text === undefined) return null;
  const n = parseInt(String(text), 10);
  return Number.isNaN(n) ? null : n;
}

// The text of a number: its digits, or empty text for no number.
export function numberText(value) {
  if (value === null || value === undefined || value === '') return '';
  const n = typeof value === 'number' ? value : parseInt(String(value), 10);
  return Number.isNaN(n) ? '' : String(n);
}

// A number input. Bound either to its text (@value, @onChange(text)) or to
// its number (@numericValue, @onNumericChange(number or null)); both
// callbacks hear every change.
export default class InputNumber extends Component {
  get text() {
    if ('numericValue' in this.args) return numberText(this.args.numericValue);
    return this.args.value ?? '';
  }

  update = (event) => {
    const text = event.target.value;
    this.args.onChange?.(text);
    this.args.onNumericChange?.(numericValue(text));
  };

  <template>
    <input
      type="number"
      class="form-control"
      value={{this.text}}
      min={{@min}}
      max={{@max}}
      step={{@step}}
      size={{@size}}
      data-test-input-number
      {{on "input" this.update}}
      ...attributes
    />
  </template>
}
