import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { get } from '@ember/object';
import { on } from '@ember/modifier';
import { modifier } from 'ember-modifier';

function isPromise(v) {
  return v && typeof v.then === 'function';
}

function toList(v) {
  if (!v) return [];
  if (Array.isArray(v)) return v;
  if (typeof v.toArray === 'function') return v.toArray();
  if (typeof v[Symbol.iterator] === 'function') return [...v];
  return [];
}

class Box {
  @tracked value;
  constructor(value) {
    this.value = value;
  }
}
const settled = new WeakMap();

// A promise's value once it has settled (the fallback until then); any
// other value as it is.
function settledValue(v, fallback) {
  if (!isPromise(v)) return v;
  let box = settled.get(v);
  if (!box) {
    box = new Box(fallback);
    settled.set(v, box);
    v.then((x) => (box.value = x));
  }
  return box.value;
}

function read(object, path) {
  return path ? get(object, path) : object;
}

function same(a, b) {
  if (a === b) return true;
  const primitive = (x) => typeof x === 'string' || typeof x === 'number';
  return primitive(a) && primitive(b) && String(a) === String(b);
}

export function isEmptyValue(v) {
  return v === null || v === undefined || v === '' || (Array.isArray(v) && v.length === 0);
}

// A select over @content (a list or a promise of one): option values are
// positions, labels read at @optionLabelPath, values at @optionValuePath
// (empty path: the object itself). @value is one value, or a list with
// @multiple (replaced in place). Without @prompt a single select with
// nothing selected takes its first item. A change calls @onChange (or
// @action) with the new value.
export default class SelectOptions extends Component {
  get content() {
    return toList(settledValue(this.args.content, []));
  }

  get value() {
    return settledValue(this.args.value, undefined);
  }

  get selectedValues() {
    const v = this.value;
    if (this.args.multiple) return toList(v);
    return isEmptyValue(v) ? [] : [v];
  }

  get items() {
    const selected = this.selectedValues;
    return this.content.map((object, index) => {
      const value = read(object, this.args.optionValuePath);
      return {
        index,
        value,
        label: read(object, this.args.optionLabelPath),
        selected: selected.some((s) => same(s, value)),
      };
    });
  }

  get showPrompt() {
    return !this.args.multiple && Boolean(this.args.prompt);
  }

  get promptSelected() {
    return isEmptyValue(this.value);
  }

  notify(value) {
    (this.args.onChange ?? this.args.action)?.(value);
  }

  // Without a prompt, a single select with nothing selected takes the first item.
  defaultFirst = modifier((element, [items]) => {
    if (this.args.prompt || this.args.multiple || items.length === 0) return;
    if (items.some((i) => i.selected)) return;
    const first = items[0].value;
    Promise.resolve().then(() => {
      if (!this.isDestroyed && isEmptyValue(this.value)) this.notify(first);
    });
  });

  changed = (event) => {
    const positions = [...event.target.selectedOptions].map((o) => parseInt(o.value, 10));
    const items = this.items;
    const chosen = positions.filter((p) => p >= 0 && p < items.length).map((p) => items[p].value);
    if (this.args.multiple) {
      const list = this.args.value;
      if (Array.isArray(list)) {
        list.splice(0, list.length, ...chosen);
        this.notify(list);
      } else {
        this.notify(chosen);
      }
    } else {
      this.notify(chosen.length ? chosen[0] : null);
    }
  };

  <template>
    <select
      class="form-control"
      multiple={{@multiple}}
      required={{@required}}
      disabled={{@disabled}}
      data-test-select
      {{on "change" this.changed}}
      {{this.defaultFirst this.items}}
      ...attributes
    >
      {{#if this.showPrompt}}
        <option value="-1" selected={{this.promptSelected}}>{{@prompt}}</option>
      {{/if}}
      {{#each this.items as |item|}}
        <option value={{item.index}} selected={{item.selected}}>{{item.label}}</option>
      {{/each}}
    </select>
  </template>
}
