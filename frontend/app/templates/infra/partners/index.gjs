import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import ListTools from '../../../components/infra/list-tools';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';
import PartnerIcon from '../../../components/partner-icon';

<template>
  <div class="pm-list" data-test-partner-list>
    <ListTools @list={{@controller.list}} @placeholder={{t "infra.partners.filter-placeholder"}}>
      {{#if @controller.canEdit}}
        <LinkTo @route="infra.partners.new" class="btn btn-primary" data-test-add>
          <i class="glyphicon glyphicon-plus"></i>
          {{t "button.add"}}
        </LinkTo>
      {{/if}}
      <button type="button" class="btn btn-default" data-test-regenerate-all {{on "click" @controller.regenerateAll}}>
        <i class="glyphicon glyphicon-repeat"></i>
        {{t "infra.partners.regenerate-all-passwords.button"}}
      </button>
    </ListTools>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <SortHeader @list={{@controller.list}} @property="env">{{t "infra.partners.environment.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="app">{{t "infra.partners.application.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="type">{{t "infra.partners.type.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="siteName">{{t "infra.partners.site.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="hostName">{{t "infra.partners.host.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="hostid">{{t "infra.partners.id.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="ip">{{t "infra.partners.ip.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="description">{{t "infra.partners.description.header"}}</SortHeader>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.list.paginatedContent as |row|}}
          <tr data-test-partner-row={{row.id}}>
            <td data-test-cell="env">{{row.env}}</td>
            <td data-test-cell="app">{{row.app}}</td>
            <td data-test-cell="type"><span class="label label-default"><PartnerIcon @isClient={{row.isClient}} @isServer={{row.isServer}} /> {{row.type}}</span></td>
            <td data-test-cell="site">{{row.siteName}}</td>
            <td data-test-cell="host">{{row.hostName}}</td>
            <td data-test-cell="hostid">{{row.hostid}}</td>
            <td data-test-cell="ip">{{row.ip}}</td>
            <td class="pm-ellipsis" title={{row.description}} data-test-cell="description">{{row.description}}</td>
            <td class="pm-row-buttons">
              <LinkTo @route="infra.partners.view" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.details"}} data-test-details>
                <i class="glyphicon glyphicon-info-sign"></i>
              </LinkTo>
              {{#if @controller.canEdit}}
                {{#if row.autosync}}
                  <button type="button" class="btn btn-default btn-xs" disabled title={{t "button.edit"}} data-test-edit-disabled>
                    <i class="glyphicon glyphicon-pencil"></i>
                  </button>
                {{else}}
                  <LinkTo @route="infra.partners.edit" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                    <i class="glyphicon glyphicon-pencil"></i>
                  </LinkTo>
                {{/if}}
              {{/if}}
            </td>
          </tr>
        {{else}}
          <tr data-test-no-results><td colspan="9">{{t "no-results.label"}}</td></tr>
        {{/each}}
      </tbody>
    </table>
    <PageSelector @list={{@controller.list}} />
  </div>
</template>
