import { t } from 'ember-intl';

<template>
  <p data-test-delete-warning>{{t "admin.flow-parameters.delete.warning" name=@data.name}}</p>
</template>
