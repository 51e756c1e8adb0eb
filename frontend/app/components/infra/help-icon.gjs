import { modifier } from 'ember-modifier';
import { jQuery } from '../../vendor/index';

// The question-mark icon whose help text shows in a popover while the
// pointer is over it (the text is set as text, never as markup).
const popover = modifier((element, [message, placement]) => {
  const $el = jQuery(element);
  $el.popover({ trigger: 'hover', placement: placement ?? 'right', container: 'body', html: false, content: () => message });
  return () => $el.popover('destroy');
});

<template>
  <i class="glyphicon glyphicon-question-sign pm-help" data-test-help={{@message}} {{popover @message @placement}}></i>
</template>
