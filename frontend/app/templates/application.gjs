import { pageTitle } from 'ember-page-title';
import PmNavbar from '../components/pm-navbar';
import PageHeading from '../components/page-heading';
import ToastsContainer from '../components/toasts-container';
import ModalHost from '../components/modal-host';
import LoadingOverlay from '../components/loading-overlay';

<template>
  {{pageTitle "PlovoManager"}}
  <PmNavbar />
  <div class="container-fluid pm-page">
    {{#if @controller.frame.inArea}}
      {{outlet}}
    {{else}}
      <div class="pm-main">
        <PageHeading />
        {{outlet}}
      </div>
    {{/if}}
  </div>
  <LoadingOverlay />
  <ToastsContainer />
  <ModalHost />
</template>
