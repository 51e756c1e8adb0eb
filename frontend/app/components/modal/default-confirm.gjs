import { t } from 'ember-intl';

<template>
  <p data-test-default-confirm>{{t "delete.warning"}}</p>
</template>
