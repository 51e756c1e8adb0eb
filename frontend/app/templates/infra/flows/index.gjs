import { LinkTo } from '@ember/routing';
import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import ListTools from '../../../components/infra/list-tools';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';

<template>
  <div class="pm-list" data-test-flow-list>
    <ListTools @list={{@controller.list}} @placeholder={{t "infra.flows.filter-placeholder"}}>
      {{#if @controller.canEdit}}
        <LinkTo @route="infra.flows.new" class="btn btn-primary" data-test-add>
          <i class="glyphicon glyphicon-plus"></i>
          {{t "button.add"}}
        </LinkTo>
      {{/if}}
    </ListTools>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <SortHeader @list={{@controller.list}} @property="name">{{t "infra.flows.name.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="filewatcher">FW</SortHeader>
          <SortHeader @list={{@controller.list}} @property="originHostid">{{t "infra.flows.origin.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="destinationNames">{{t "infra.flows.destinations.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="templateName">{{t "infra.flows.template.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="hash">{{t "infra.flows.hash.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="description">{{t "infra.flows.description.header"}}</SortHeader>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.list.paginatedContent as |row|}}
          <tr class={{unless row.active "active"}} data-test-flow-row={{row.id}} data-test-inactive={{unless row.active "true"}}>
            <td data-test-cell="name">{{row.name}}</td>
            <td data-test-cell="filewatcher">{{#if row.filewatcher}}<i class="glyphicon glyphicon-ok" data-test-fw-check></i>{{/if}}</td>
            <td data-test-cell="origin">{{row.originHostid}} {{row.originApp}}</td>
            <td data-test-cell="destinations">{{row.destinationNamesApps}}</td>
            <td data-test-cell="template">{{row.templateName}}</td>
            <td data-test-cell="hash">{{row.hash}}</td>
            <td class="pm-ellipsis" title={{row.description}} data-test-cell="description">{{row.description}}</td>
            <td class="pm-row-buttons">
              <button
                type="button"
                class="btn btn-default btn-xs"
                title={{if row.active (t "infra.flows.activation.desactivate") (t "infra.flows.activation.activate")}}
                data-test-switch
                {{on "click" (fn @controller.toggle row)}}
              >
                <i class="glyphicon {{if row.active 'glyphicon-ok' 'glyphicon-remove'}}"></i>
              </button>
              <LinkTo @route="infra.flows.view" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.details"}} data-test-details>
                <i class="glyphicon glyphicon-info-sign"></i>
              </LinkTo>
              {{#if @controller.canEdit}}
                <LinkTo @route="infra.flows.edit" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                  <i class="glyphicon glyphicon-pencil"></i>
                </LinkTo>
              {{/if}}
            </td>
          </tr>
        {{else}}
          <tr data-test-no-results><td colspan="8">{{t "no-results.label"}}</td></tr>
        {{/each}}
      </tbody>
    </table>
    <PageSelector @list={{@controller.list}} />
  </div>
</template>
