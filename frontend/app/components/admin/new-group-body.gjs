import { on } from '@ember/modifier';

// The add-group dialog's field; the typed name lives in @data.draft so that
// the dialog shows it again at its next opening.
const keep = (draft) => (event) => (draft.name = event.target.value);

<template>
  <input
    type="text"
    class="form-control"
    placeholder={{@data.placeholder}}
    aria-label={{@data.placeholder}}
    value={{@data.draft.name}}
    data-test-new-group-name
    {{on "input" (keep @data.draft)}}
  />
</template>
