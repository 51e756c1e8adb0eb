import { on } from '@ember/modifier';

const typed = (onChange) => (event) => onChange?.(event.target.value);
const clear = (onChange) => () => onChange?.('');

// A text input with a light grey cross at its right that empties it.
<template>
  <div class="pm-input-clean">
    <input type="text" class="form-control" value={{@value}} placeholder={{@placeholder}} aria-label={{@placeholder}} data-test-input-clean {{on "input" (typed @onChange)}} ...attributes />
    <button type="button" class="pm-input-clean-button" aria-label="Clear" data-test-input-clean-button {{on "click" (clear @onChange)}}>
      <i class="glyphicon glyphicon-remove"></i>
    </button>
  </div>
</template>
