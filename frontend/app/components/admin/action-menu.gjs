import { on } from '@ember/modifier';

// A small drop-down menu (Bootstrap's) behind a cog button; yields its
// entries, made with MenuEntry.
<template>
  <span class="dropdown pm-action-menu" ...attributes>
    <button type="button" class="btn btn-link btn-xs dropdown-toggle" data-toggle="dropdown" aria-haspopup="true" aria-label={{@label}} data-test-menu-toggle>
      <i class="glyphicon glyphicon-cog"></i>
    </button>
    <ul class="dropdown-menu">
      {{yield}}
    </ul>
  </span>
</template>

const run = (handler) => (event) => {
  event.preventDefault();
  handler();
};

export const MenuEntry = <template>
  <li><a href="#" ...attributes {{on "click" (run @onClick)}}>{{yield}}</a></li>
</template>;
