import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import SelectOptions from '../../components/select-options';
import date from '../../helpers/date';
import SortHeader from '../../components/sort-header';
import PageSelector from '../../components/page-selector';
import InputClean from '../../components/input-clean';

const actionKey = (action) => `filters.actions.${action}`;
const targetKey = (target) => `filters.targets.${target}`;

<template>
  <p>
    <button
      type="button"
      class="btn btn-link"
      data-test-toggle-filters
      {{on "click" @controller.toggleFilters}}
    >
      {{#if @controller.showFilters}}
        <i class="glyphicon glyphicon-chevron-down"></i>
        {{t "filters.show-hide.hide"}}
      {{else}}
        <i class="glyphicon glyphicon-chevron-right"></i>
        {{t "filters.show-hide.show"}}
      {{/if}}
    </button>
  </p>
  {{#if @controller.showFilters}}
    <div class="panel panel-default pm-filters" data-test-filters>
      <div class="panel-body">
        <div class="row">
          <div class="col-sm-4">
            <label for="audit-actions">{{t "filters.actions.title"}}</label>
            <SelectOptions
              id="audit-actions"
              size="9"
              @multiple={{true}}
              @content={{@controller.actionChoices}}
              @value={{@controller.actions}}
              @optionValuePath="id"
              @optionLabelPath="label"
              @onChange={{fn @controller.choose "actions"}}
              data-test-actions
            />
          </div>
          <div class="col-sm-4">
            <label for="audit-targets">{{t "filters.targets.title"}}</label>
            <SelectOptions
              id="audit-targets"
              size="11"
              @multiple={{true}}
              @content={{@controller.targetChoices}}
              @value={{@controller.targets}}
              @optionValuePath="id"
              @optionLabelPath="label"
              @onChange={{fn @controller.choose "targets"}}
              data-test-targets
            />
          </div>
          <div class="col-sm-4">
            <label>{{t "filters.metadata.title"}}</label>
            <div class="form-group" data-test-login>
              <InputClean
                @value={{@controller.login}}
                @onChange={{fn @controller.setText "login"}}
                @placeholder={{t "filters.metadata.login"}}
              />
            </div>
            <div class="form-group" data-test-identifier>
              <InputClean
                @value={{@controller.identifier}}
                @onChange={{fn @controller.setText "identifier"}}
                @placeholder={{t "filters.metadata.object-id"}}
              />
            </div>
          </div>
        </div>
        <button
          type="button"
          class="btn btn-primary"
          data-test-filter
          {{on "click" @controller.filter}}
        >
          {{t "filters.filter"}}
        </button>
        <button
          type="button"
          class="btn btn-default"
          data-test-export
          {{on "click" @controller.export}}
        >
          {{t "filters.export"}}
        </button>
        <button
          type="button"
          class="btn btn-default"
          data-test-reset
          {{on "click" @controller.resetFilters}}
        >
          {{t "filters.reset"}}
        </button>
      </div>
    </div>
  {{/if}}

  <table class="table table-striped table-condensed" data-test-traces>
    <thead>
      <tr>
        <SortHeader @list={{@controller.list}} @property="action">{{t
            "admin.audit.action.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="target">{{t
            "admin.audit.target.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="object_name">{{t
            "admin.audit.identifier.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="user_login">{{t
            "admin.audit.user.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="date">{{t
            "admin.audit.date.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="details">{{t
            "admin.audit.details.header"
          }}</SortHeader>
      </tr>
    </thead>
    <tbody>
      {{#each @controller.traces as |trace|}}
        <tr data-test-trace={{trace.id}}>
          <td>{{t (actionKey trace.action)}}</td>
          <td>{{t (targetKey trace.target)}}</td>
          <td>{{trace.object_name}} (Id : {{trace.object_id}})</td>
          <td>{{trace.user_login}}</td>
          <td class="text-nowrap">{{date trace.date}}</td>
          <td class="pm-details">{{trace.details}}</td>
        </tr>
      {{else}}
        <tr><td colspan="6">{{t "no-results.label"}}</td></tr>
      {{/each}}
    </tbody>
  </table>
  <PageSelector @list={{@controller.list}} />
</template>
