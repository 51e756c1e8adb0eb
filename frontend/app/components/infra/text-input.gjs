import { on } from '@ember/modifier';

// A text input of the forms; each change goes to `@onChange`.
const changed = (onChange) => (event) => onChange?.(event.target.value);

<template>
  <input
    type={{if @type @type "text"}}
    class="form-control"
    id={{@id}}
    name={{@id}}
    value={{@value}}
    required={{@required}}
    pattern={{@pattern}}
    placeholder={{@placeholder}}
    disabled={{@disabled}}
    min={{@min}}
    max={{@max}}
    autocomplete={{if @secret "new-password" "off"}}
    {{on "input" (changed @onChange)}}
    ...attributes
  />
</template>
