import { t } from 'ember-intl';

<template>
  <p class="lead text-muted" data-test-group-hint>
    <i class="glyphicon glyphicon-arrow-left"></i>
    {{t "admin.groups.select"}}
  </p>
</template>
