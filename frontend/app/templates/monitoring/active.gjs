import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import { eq } from '../../utils/template';
import SortHeader from '../../components/sort-header';
import PageSelector from '../../components/page-selector';
import StatusLabel from '../../components/status-label';
import TransferActions from '../../components/transfer-actions';
import date from '../../helpers/date';
import filesize from '../../helpers/filesize';
import speed from '../../helpers/speed';

const COLUMNS = [
  { property: 'status', key: 'monitoring.history.status.header' },
  { property: 'rulename', key: 'monitoring.history.rule.header' },
  { property: 'filename', key: 'monitoring.history.file.header' },
  { property: 'originHostid', key: 'monitoring.history.origin.header' },
  { property: 'destinationHostid', key: 'monitoring.history.destination.header' },
  { property: 'size', key: 'monitoring.history.size.header' },
  { property: 'starttime', key: 'monitoring.history.start.header' },
  { property: 'endtime', key: 'monitoring.history.end.header' },
  { property: 'speed', key: 'monitoring.history.speed.header' },
];

<template>
  <div class="form-inline pm-live-toolbar">
    <select
      class="form-control"
      aria-label="server"
      data-test-server-choice
      {{on "change" @controller.chooseServer}}
    >
      <option value="" selected={{if @controller.currentServerId false true}}>Sélectionnez un serveur</option>
      {{#each @controller.serverChoices as |p|}}
        <option value={{p.id}} selected={{eq p.id @controller.currentServerId}}>{{p.hostid}}</option>
      {{/each}}
    </select>
    <button type="button" class="btn btn-default" data-test-refresh {{on "click" @controller.refresh}}>
      <i class="glyphicon glyphicon-refresh"></i>
      {{t "monitoring.active.refresh"}}
    </button>
  </div>

  {{#if @controller.hasServer}}
    {{#if @controller.failed}}
      <div class="alert alert-warning" data-test-unreachable>{{t "monitoring.active.server-unreachable"}}</div>
    {{/if}}
    <table class="table table-striped table-condensed pm-live" data-test-live>
      <thead>
        <tr>
          {{#each COLUMNS as |c|}}
            <SortHeader @list={{@controller.list}} @property={{c.property}}>{{t c.key}}</SortHeader>
          {{/each}}
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#if @controller.loading}}
          <tr><td colspan="10" data-test-row-message>{{t "monitoring.active.loading.in-progress"}}</td></tr>
        {{else if @controller.failed}}
          <tr><td colspan="10" data-test-row-message>{{t "monitoring.active.loading.error"}}</td></tr>
        {{else}}
          {{#each @controller.list.paginatedContent as |r|}}
            <tr data-test-transfer={{r.id}}>
              <td><StatusLabel @status={{r.status}} @title={{r.status_info}} /></td>
              <td>{{r.rulename}}</td>
              <td><div class="pm-ellipsis" title={{r.filename}}>{{r.filename}}</div></td>
              <td>{{r.originHostid}}</td>
              <td>{{r.destinationHostid}}</td>
              <td>{{filesize r.size}}</td>
              <td>{{date r.starttime}}</td>
              <td>{{date r.endtime}}</td>
              <td>{{speed r.speed}}</td>
              <td><TransferActions @record={{r}} @onDone={{@controller.transferDone}} /></td>
            </tr>
          {{else}}
            <tr><td colspan="10" data-test-row-message>{{t "monitoring.active.no-transfers"}}</td></tr>
          {{/each}}
        {{/if}}
      </tbody>
    </table>
    <PageSelector @list={{@controller.list}} />
  {{/if}}
</template>
