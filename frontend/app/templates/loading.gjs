import { t } from 'ember-intl';
import loader from '../images/ajax-loader.svg?url';

<template>
  <div class="pm-loading">
    <div class="pm-loading-box">
      <img src={{loader}} alt="Chargement en cours..." />
      {{t "loading.label"}}
    </div>
  </div>
</template>
