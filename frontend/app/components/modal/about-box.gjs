import { t } from 'ember-intl';
import { bootData } from '../../utils/boot';

const version = (key) => (bootData().versions || {})[key] ?? '';

<template>
  <dl class="dl-horizontal" data-test-about>
    <dt>{{t "about.version"}}</dt><dd data-test-about-version>{{version "num"}}</dd>
    <dt>{{t "about.date"}}</dt><dd data-test-about-date>{{version "date"}}</dd>
    <dt>{{t "about.revision"}}</dt><dd data-test-about-revision>{{version "commit"}}</dd>
  </dl>
</template>
