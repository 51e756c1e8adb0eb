import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import { eq, sum } from '../../utils/template';
import DaterangePicker from '../../components/daterange-picker';
import AutoComplete from '../../components/auto-complete';
import ReportChart from '../../components/report-chart';
import { formatter, formatPeriod } from '../../utils/report-format';

const number = formatter('number');
const size = formatter('filesize');
const duration = formatter('humantime');
const rate = formatter('speed');
const percent = formatter('percent');

function preventThen(action, event) {
  event.preventDefault();
  action();
}

<template>
  <div class="row pm-report-top">
    <div class="col-sm-6 form-inline">
      <label for="pm-report-measure">{{t "reports.data.label"}}</label>
      <select id="pm-report-measure" class="form-control" data-test-measure {{on "change" @controller.chooseMeasure}}>
        {{#each @controller.measures as |m|}}
          <option value={{m.value}} selected={{eq m.value @controller.selectedData}}>{{t m.label}}</option>
        {{/each}}
      </select>
    </div>
    <div class="col-sm-6 text-right">
      <span>{{t "reports.view.label"}}</span>
      <div class="btn-group" role="group">
        <label class="btn btn-default pm-toggle {{if @controller.showDiagram 'active'}}" data-test-view="diagram">
          <input type="checkbox" checked={{@controller.showDiagram}} {{on "change" @controller.toggleDiagram}} />
          {{t "reports.view.diagram"}}
        </label>
        <label class="btn btn-default pm-toggle {{if @controller.showTable 'active'}}" data-test-view="table">
          <input type="checkbox" checked={{@controller.showTable}} {{on "change" @controller.toggleTable}} />
          {{t "reports.view.table"}}
        </label>
      </div>
    </div>
  </div>

  <p>
    <a href="#" data-test-filters-toggle {{on "click" (fn preventThen @controller.toggleFilters)}}>
      {{#if @controller.displayFilters}}
        <i class="glyphicon glyphicon-chevron-down"></i>
        {{t "filters.show-hide.hide"}}
      {{else}}
        <i class="glyphicon glyphicon-chevron-right"></i>
        {{t "filters.show-hide.show"}}
      {{/if}}
    </a>
  </p>

  {{#if @controller.displayFilters}}
    <div class="well well-sm pm-filters" data-test-filters>
      <div class="row">
        <div class="col-md-2">
          <h5>{{t "filters.aggregation.title"}}</h5>
          <select class="form-control" aria-label="period" data-test-periodicity {{on "change" @controller.choosePeriodicity}}>
            {{#each @controller.periodicities as |p|}}
              <option value={{p.value}} selected={{eq p.value @controller.selectedPeriodicity}}>{{t p.label}}</option>
            {{/each}}
          </select>
        </div>
        <div class="col-md-4">
          <h5>{{t "filters.period.title"}}</h5>
          <DaterangePicker
            @fromSelection={{@controller.fromDate}}
            @toSelection={{@controller.toDate}}
            @round={{@controller.roundUnit}}
            @sideBySide={{true}}
            @onFromChange={{@controller.setFrom}}
            @onToChange={{@controller.setTo}}
            data-test-period
          />
        </div>
        <div class="col-md-3">
          <h5>{{t "filters.partner.title"}}</h5>
          <div class="pm-pair">
            <AutoComplete @uri="/api/reports/acserver?q=%QUERY" @value={{@controller.originHostid}} @update={{fn @controller.setFilter "originHostid"}} data-test-filter="originHostid" />
            <i class="glyphicon glyphicon-chevron-right"></i>
            <AutoComplete @uri="/api/reports/acserver?q=%QUERY" @value={{@controller.destHostid}} @update={{fn @controller.setFilter "destHostid"}} data-test-filter="destHostid" />
          </div>
        </div>
        <div class="col-md-3">
          <h5>{{t "filters.application.title"}}</h5>
          <div class="pm-pair">
            <AutoComplete @uri="/api/reports/acapp?q=%QUERY" @value={{@controller.originApp}} @update={{fn @controller.setFilter "originApp"}} data-test-filter="originApp" />
            <i class="glyphicon glyphicon-chevron-right"></i>
            <AutoComplete @uri="/api/reports/acapp?q=%QUERY" @value={{@controller.destApp}} @update={{fn @controller.setFilter "destApp"}} data-test-filter="destApp" />
          </div>
        </div>
      </div>
      <div class="pm-filters-buttons">
        <button type="button" class="btn btn-success" disabled={{@controller.loading}} data-test-filter-button {{on "click" @controller.filter}}>
          {{#if @controller.loading}}{{t "loading.label"}}{{else}}{{t "filters.filter"}}{{/if}}
        </button>
        <button type="button" class="btn btn-default" data-test-export {{on "click" @controller.export}}>
          {{t "filters.export"}}
        </button>
        <button type="button" class="btn btn-default pull-right" data-test-reset {{on "click" @controller.reset}}>
          {{t "filters.reset"}}
        </button>
      </div>
    </div>
  {{/if}}

  {{#if @controller.showDiagram}}
    <div class="row">
      <div class="col-md-9">
        <ReportChart @data={{@controller.data}} @measure={{@controller.measure}} @loaded={{@controller.loaded}} @version={{@controller.version}} />
      </div>
      <div class="col-md-3 pm-counters" data-test-counters>
        {{#let @controller.all as |all|}}
          {{#if (eq @controller.selectedData "count")}}
            <div class="pm-counter"><span class="pm-counter-value text-danger" data-test-counter="errors">{{number all.ko}}</span><br />{{t "reports.data.status.errors"}}</div>
            <hr />
            <div class="pm-counter"><span class="pm-counter-value" data-test-counter="count">{{number (sum all.ko all.ok)}}</span><br />{{t "reports.data.count.title"}}</div>
          {{else if (eq @controller.selectedData "vol")}}
            <div class="pm-counter">{{t "reports.data.volume.title"}}<br /><span class="pm-counter-value" data-test-counter="vol">{{size all.vol}}</span></div>
          {{else if (eq @controller.selectedData "meanvol")}}
            <div class="pm-counter">{{t "reports.data.size.title"}}<br /><span class="pm-counter-value" data-test-counter="meanvol">{{size all.mvol}}</span></div>
          {{else if (eq @controller.selectedData "meandur")}}
            <div class="pm-counter">{{t "reports.data.duration.title"}}<br /><span class="pm-counter-value" data-test-counter="meandur">{{duration all.mdur}}</span></div>
          {{else if (eq @controller.selectedData "meanspeed")}}
            <div class="pm-counter">{{t "reports.data.speed.title"}}<br /><span class="pm-counter-value" data-test-counter="meanspeed">{{rate all.mspeed}}</span></div>
          {{else}}
            <div class="pm-counter"><span class="pm-counter-value text-danger" data-test-counter="pko">{{percent all.pko}}</span><br />{{t "reports.data.status.errors"}}</div>
            <hr />
            <div class="pm-counter"><span class="pm-counter-value text-success" data-test-counter="pok">{{percent all.pok}}</span><br />{{t "reports.data.status.completed"}}</div>
          {{/if}}
        {{/let}}
      </div>
    </div>
  {{/if}}

  {{#if @controller.showTable}}
    <table class="table table-condensed table-bordered pm-report-table" data-test-report-table>
      <thead>
        <tr>
          <th>{{t "reports.data.date.name"}}</th>
          <th>{{t "reports.data.count.name"}}</th>
          <th>{{t "reports.data.status.name"}}</th>
          <th>{{t "reports.data.volume.name"}}</th>
          <th>{{t "reports.data.size.name"}}</th>
          <th>{{t "reports.data.duration.name"}}</th>
          <th>{{t "reports.data.speed.name"}}</th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.groups as |g|}}
          <tr data-test-report-row>
            <td>{{formatPeriod g.key @controller.loaded.periodicity}}</td>
            <td>{{number g.value.total}}</td>
            <td>{{number g.value.ko}}</td>
            <td>{{size g.value.vol}}</td>
            <td>{{size g.value.mvol}}</td>
            <td>{{duration g.value.mdur}}</td>
            <td>{{rate g.value.mspeed}}</td>
          </tr>
        {{/each}}
      </tbody>
    </table>
  {{/if}}
</template>
