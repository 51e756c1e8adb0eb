import { on } from '@ember/modifier';
import { t } from 'ember-intl';

<template>
  <div class="pm-install-conf">
    <p>
      <button type="button" class="btn btn-default" data-test-console-back {{on "click" @controller.back}}>{{t "button.back"}}</button>
      {{#if @controller.canStart}}
        <button type="button" class="btn btn-primary" disabled={{@controller.running}} data-test-console-start {{on "click" @controller.start}}>
          {{#if @controller.running}}{{t "button.running"}}{{else}}{{t "button.start"}}{{/if}}
        </button>
      {{/if}}
    </p>
    <pre class="well pm-console {{@controller.outputClass}}" data-test-console-output data-state={{@controller.state}}>{{@controller.output}}</pre>
  </div>
</template>
