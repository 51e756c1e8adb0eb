import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import InputClean from './input-clean';
import DaterangePicker from './daterange-picker';
import { eq } from '../utils/template';

// The filter panel of the two history screens and its toggle link.
// @screen is the screen's controller; @withHash adds the hash filter.
function chooseStatus(screen, event) {
  screen.setFilter('status', event.target.value);
}

function preventThen(action, event) {
  event.preventDefault();
  action();
}

<template>
  <p>
    <a href="#" class="pm-filters-toggle" data-test-filters-toggle {{on "click" (fn preventThen @screen.toggleFilters)}}>
      {{#if @screen.displayFilters}}
        <i class="glyphicon glyphicon-chevron-down"></i>
        {{t "filters.show-hide.hide"}}
      {{else}}
        <i class="glyphicon glyphicon-chevron-right"></i>
        {{t "filters.show-hide.show"}}
      {{/if}}
    </a>
  </p>
  {{#if @screen.displayFilters}}
    <div class="well well-sm pm-filters" data-test-filters>
      <div class="row">
        <div class="col-md-3">
          <h5>{{t "filters.metadata.title"}}</h5>
          <InputClean
            @value={{@screen.filters.filename}}
            @placeholder={{t "filters.metadata.filename"}}
            @onChange={{fn @screen.setFilter "filename"}}
            data-test-filter="filename"
          />
          <InputClean
            @value={{@screen.filters.flowname}}
            @placeholder={{t "filters.metadata.flowname"}}
            @onChange={{fn @screen.setFilter "flowname"}}
            data-test-filter="flowname"
          />
          {{#if @withHash}}
            <InputClean
              @value={{@screen.filters.fileinfo_hash}}
              @placeholder={{t "filters.metadata.hash"}}
              @onChange={{fn @screen.setFilter "fileinfo_hash"}}
              data-test-filter="fileinfo_hash"
            />
          {{/if}}
        </div>
        <div class="col-md-3">
          <h5>{{t "filters.period.title"}}</h5>
          <DaterangePicker
            @fromSelection={{@screen.filters.starttime}}
            @toSelection={{@screen.filters.endtime}}
            @sideBySide={{true}}
            @onFromChange={{@screen.setStart}}
            @onToChange={{@screen.setEnd}}
            data-test-period
          />
        </div>
        <div class="col-md-3">
          <h5>{{t "filters.link.title"}}</h5>
          <InputClean
            @value={{@screen.filters.origin_hostid}}
            @placeholder={{t "filters.link.origin"}}
            @onChange={{fn @screen.setFilter "origin_hostid"}}
            data-test-filter="origin_hostid"
          />
          <InputClean
            @value={{@screen.filters.destination_hostid}}
            @placeholder={{t "filters.link.destination"}}
            @onChange={{fn @screen.setFilter "destination_hostid"}}
            data-test-filter="destination_hostid"
          />
        </div>
        <div class="col-md-3">
          <h5>{{t "filters.status.title"}}</h5>
          <select class="form-control" aria-label="status" data-test-filter="status" {{on "change" (fn chooseStatus @screen)}}>
            <option value="" selected={{eq @screen.filters.status ""}}>{{t "filters.status.status"}}</option>
            {{#each @screen.statuses as |s|}}
              <option value={{s.value}} selected={{eq @screen.filters.status s.value}}>{{t s.key}}</option>
            {{/each}}
          </select>
        </div>
      </div>
      <div class="pm-filters-buttons">
        <button type="button" class="btn btn-primary" data-test-filter-button {{on "click" @screen.filter}}>
          <i class="glyphicon glyphicon-filter"></i>
          {{t "filters.filter"}}
        </button>
        <button type="button" class="btn btn-default" data-test-export {{on "click" @screen.export}}>
          <i class="glyphicon glyphicon-save"></i>
          {{t "filters.export"}}
        </button>
        <button type="button" class="btn btn-default pull-right" data-test-reset {{on "click" @screen.resetFilters}}>
          <i class="glyphicon glyphicon-remove"></i>
          {{t "filters.reset"}}
        </button>
      </div>
    </div>
  {{/if}}
</template>
