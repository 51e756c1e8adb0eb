import { t } from 'ember-intl';

// The body of the route deletion dialog (@data: the pending deletion).
<template>
  <p data-test-delete-warning>{{t "infra.links.delete.warning" site1=@data.site1 site2=@data.site2}}</p>
  <p data-test-delete-count>{{t "infra.links.delete.flows" num=@data.flows.length}}</p>
  <ul class="pm-scroll-list" data-test-delete-flows>
    {{#each @data.flows as |flow|}}
      <li data-test-flow>{{flow.name}}</li>
    {{else}}
      <li data-test-none>{{t "no-results.none"}}</li>
    {{/each}}
  </ul>
</template>
