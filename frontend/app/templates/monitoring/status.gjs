import ManagerServer from '../../components/manager-server';

<template>
  <div class="row pm-servers" data-test-servers>
    {{#each @controller.servers key="id" as |partner|}}
      <ManagerServer @partner={{partner}} />
    {{/each}}
  </div>
</template>
