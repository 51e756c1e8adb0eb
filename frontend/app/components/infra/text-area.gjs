import { on } from '@ember/modifier';

// A multi-line text input of the forms; each change goes to `@onChange`.
const changed = (onChange) => (event) => onChange?.(event.target.value);

<template>
  <textarea class="form-control" id={{@id}} name={{@id}} rows="4" value={{@value}} {{on "input" (changed @onChange)}} ...attributes></textarea>
</template>
