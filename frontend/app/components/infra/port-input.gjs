import { on } from '@ember/modifier';

// A port: a required number from 1 to 65535, given as a number (or null).
const changed = (onChange) => (event) => {
  const text = event.target.value;
  const n = text === '' ? null : Number(text);
  onChange?.(Number.isNaN(n) ? null : n);
};

<template>
  <input type="number" class="form-control" id={{@id}} name={{@id}} value={{@value}} min="1" max="65535" step="1" required={{true}} {{on "input" (changed @onChange)}} />
</template>
