import { pageTitle } from 'ember-page-title';
import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';
import logo from '../images/logo.svg?url';
import replaceBootShell from '../modifiers/replace-boot-shell';

<template>
  {{pageTitle "PlovoManager"}}
  <nav class="navbar navbar-default navbar-fixed-top pm-navbar" {{replaceBootShell}}>
    <div class="container-fluid">
      <div class="navbar-header">
        <LinkTo @route="index" class="navbar-brand" data-test-brand>
          <img src={{logo}} alt="" />
          {{t "plovo-manager.title"}}
        </LinkTo>
      </div>
    </div>
  </nav>
  <div class="container-fluid">
    {{outlet}}
  </div>
</template>
