import { t } from 'ember-intl';

<template>
  <div class="pm-forbidden" data-test-forbidden>
    <h2>{{t "errors.403.label"}}</h2>
    <p>{{t "errors.403.content"}}</p>
  </div>
</template>
