import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';
import ListTools from '../../../components/infra/list-tools';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';

<template>
  <div class="pm-list" data-test-site-list>
    <ListTools @list={{@controller.list}} @placeholder={{t "infra.sites.filter-placeholder"}}>
      {{#if @controller.canEdit}}
        <LinkTo @route="infra.sites.new" class="btn btn-primary" data-test-add>
          <i class="glyphicon glyphicon-plus"></i>
          {{t "button.add"}}
        </LinkTo>
      {{/if}}
    </ListTools>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <SortHeader @list={{@controller.list}} @property="name">{{t "infra.sites.name.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="description">{{t "infra.sites.description.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="intGatewayHostid">{{t "infra.sites.internal-gateway.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="extGatewayHostid">{{t "infra.sites.external-gateway.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="ccRelayHostid">{{t "infra.sites.client-relay.header"}}</SortHeader>
          <SortHeader @list={{@controller.list}} @property="HTTPProxy">{{t "infra.sites.http-proxy.header"}}</SortHeader>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.list.paginatedContent as |row|}}
          <tr data-test-site-row={{row.id}}>
            <td data-test-cell="name">{{row.name}}</td>
            <td class="pm-ellipsis" title={{row.description}} data-test-cell="description">{{row.description}}</td>
            <td data-test-cell="int">{{row.intText}}</td>
            <td data-test-cell="ext">{{row.extText}}</td>
            <td data-test-cell="relay">{{row.relayText}}</td>
            <td data-test-cell="proxy">{{row.proxyText}}</td>
            <td class="pm-row-buttons">
              <LinkTo @route="infra.sites.view" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.details"}} data-test-details>
                <i class="glyphicon glyphicon-info-sign"></i>
              </LinkTo>
              {{#if @controller.canEdit}}
                <LinkTo @route="infra.sites.edit" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                  <i class="glyphicon glyphicon-pencil"></i>
                </LinkTo>
              {{/if}}
            </td>
          </tr>
        {{else}}
          <tr data-test-no-results><td colspan="7">{{t "no-results.label"}}</td></tr>
        {{/each}}
      </tbody>
    </table>
    <PageSelector @list={{@controller.list}} />
  </div>
</template>
