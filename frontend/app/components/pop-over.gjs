import { modifier } from 'ember-modifier';
import jQuery from '../vendor/jquery-global';

// A Bootstrap popover holding @message, placed at @placement (default
// right) and attached to the page body; shown while the pointer is over the
// content when @triggerMethod is "hover", never without a trigger.
const popover = modifier((element, [message, placement, trigger]) => {
  const $el = jQuery(element);
  $el.popover({
    content: message ?? '',
    placement: placement || 'right',
    container: 'body',
    trigger: trigger === 'hover' ? 'hover' : 'manual',
    html: false,
  });
  return () => $el.popover('destroy');
});

<template>
  <span class="pm-popover" data-test-popover {{popover @message @placement @triggerMethod}} ...attributes>{{yield}}</span>
</template>
