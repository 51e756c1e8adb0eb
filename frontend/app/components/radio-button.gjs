import { on } from '@ember/modifier';
import { fn } from '@ember/helper';

// A radio input, checked while `@value` is exactly `@selection`; a click
// makes `@value` the selection (given to `@update`).
const isChecked = (value, selection) => value === selection;

<template>
  <input
    type="radio"
    name={{@name}}
    checked={{isChecked @value @selection}}
    disabled={{@disabled}}
    required={{@required}}
    {{on "change" (fn @update @value)}}
    ...attributes
  />
</template>
