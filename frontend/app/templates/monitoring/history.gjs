import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import { eq } from '../../utils/template';
import SortHeader from '../../components/sort-header';
import PageSelector from '../../components/page-selector';
import StatusLabel from '../../components/status-label';
import HistoryFilters from '../../components/history-filters';
import FlowTransferDetails from '../../components/flow-transfer-details';
import date from '../../helpers/date';
import filesize from '../../helpers/filesize';

const COLUMNS = [
  { property: 'status', key: 'monitoring.history.status.header' },
  { property: 'filename', key: 'monitoring.history.file.header' },
  { property: 'flowname', key: 'monitoring.history.flow.header' },
  { property: 'origin_hostid', key: 'monitoring.history.origin.header' },
  { property: 'destination_hostid', key: 'monitoring.history.destination.header' },
  { property: 'starttime', key: 'monitoring.history.start.header' },
  { property: 'endtime', key: 'monitoring.history.end.header' },
  { property: 'size', key: 'monitoring.history.size.header' },
];

<template>
  <HistoryFilters @screen={{@controller}} />
  <table class="table table-condensed pm-history" data-test-history>
    <thead>
      <tr>
        <th></th>
        {{#each COLUMNS as |c|}}
          <SortHeader @list={{@controller.list}} @property={{c.property}}>{{t c.key}}</SortHeader>
        {{/each}}
      </tr>
    </thead>
    <tbody>
      {{#each @controller.list.paginatedContent key="id" as |f|}}
        {{! template-lint-disable no-invalid-interactive }}
        <tr
          class="pm-clickable {{if (eq @controller.expanded f.id) 'expanded'}}"
          data-test-flow={{f.id}}
          {{on "click" (fn @controller.toggleRow f)}}
        >
          <td>
            {{#if (eq @controller.expanded f.id)}}
              <i class="glyphicon glyphicon-chevron-down"></i>
            {{else}}
              <i class="glyphicon glyphicon-chevron-right"></i>
            {{/if}}
          </td>
          <td><StatusLabel @status={{f.status}} /></td>
          <td><div class="pm-ellipsis" title={{f.filename}}>{{f.filename}}</div></td>
          <td>{{f.flowname}}</td>
          <td>{{f.origin_hostid}}</td>
          <td>{{f.destination_hostid}}</td>
          <td>{{date f.starttime}}</td>
          <td>{{date f.endtime}}</td>
          <td>{{filesize f.size}}</td>
        </tr>
        {{#if (eq @controller.expanded f.id)}}
          <tr class="expanded" data-test-hops-row>
            <td colspan="9">
              {{#each @controller.hopsKey key="key"}}
                <FlowTransferDetails @flowlog={{f}} />
              {{/each}}
            </td>
          </tr>
        {{/if}}
      {{else}}
        <tr><td colspan="9" data-test-no-results>{{t "monitoring.history.no-results"}}</td></tr>
      {{/each}}
    </tbody>
  </table>
  <PageSelector @list={{@controller.list}} />
</template>
