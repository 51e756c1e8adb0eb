import { t } from 'ember-intl';
import SortHeader from '../../components/sort-header';
import PageSelector from '../../components/page-selector';
import StatusLabel from '../../components/status-label';
import HistoryFilters from '../../components/history-filters';
import TransferActions from '../../components/transfer-actions';
import date from '../../helpers/date';
import filesize from '../../helpers/filesize';

const COLUMNS = [
  { property: 'status', key: 'monitoring.history.status.header' },
  { property: 'filename', key: 'monitoring.history.file.header' },
  { property: 'rulename', key: 'monitoring.history.rule.header' },
  { property: 'origin_hostid', key: 'monitoring.history.origin.header' },
  { property: 'destination_hostid', key: 'monitoring.history.destination.header' },
  { property: 'starttime', key: 'monitoring.history.start.header' },
  { property: 'endtime', key: 'monitoring.history.end.header' },
  { property: 'size', key: 'monitoring.history.size.header' },
];
const RESTART = ['restart'];

<template>
  <HistoryFilters @screen={{@controller}} @withHash={{true}} />
  <table class="table table-condensed table-striped pm-history" data-test-history>
    <thead>
      <tr>
        {{#each COLUMNS as |c|}}
          <SortHeader @list={{@controller.list}} @property={{c.property}}>{{t c.key}}</SortHeader>
        {{/each}}
        <th></th>
      </tr>
    </thead>
    <tbody>
      {{#each @controller.list.paginatedContent key="id" as |r|}}
        <tr data-test-transfer={{r.id}}>
          <td><StatusLabel @status={{r.status}} @title={{r.status_info}} /></td>
          <td>
            <div class="pm-ellipsis" title={{r.filename}}>{{r.filename}}</div>
            {{#if r.fileinfo.hash}}
              <small class="text-muted" data-test-hash>({{r.fileinfo.hash}})</small>
            {{/if}}
          </td>
          <td>{{r.rulename}}</td>
          <td>{{r.originHostid}}</td>
          <td>{{r.destinationHostid}}</td>
          <td>{{date r.starttime}}</td>
          <td>{{date r.endtime}}</td>
          <td>{{filesize r.size}}</td>
          <td><TransferActions @record={{r}} @only={{RESTART}} /></td>
        </tr>
      {{else}}
        <tr><td colspan="9" data-test-no-results>{{t "monitoring.history.no-results"}}</td></tr>
      {{/each}}
    </tbody>
  </table>
  <PageSelector @list={{@controller.list}} />
</template>
