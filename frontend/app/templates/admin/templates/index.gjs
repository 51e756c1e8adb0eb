import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';

const changed = (list) => (event) => list.setFilter(event.target.value);
const clear = (list) => () => list.clearFilter();

<template>
  <div class="pm-list" data-test-template-list>
    <div class="row pm-list-tools">
      <div class="col-sm-6">
        {{#if @controller.canEdit}}
          <LinkTo @route="admin.templates.new" class="btn btn-primary" data-test-add>
            <i class="glyphicon glyphicon-plus"></i>
            {{t "button.add"}}
          </LinkTo>
        {{/if}}
      </div>
      <div class="col-sm-6">
        <div class="form-inline pull-right">
          <label for="list-filter">{{t "filter.label"}}</label>
          <div class="input-group">
            <input type="text" class="form-control" id="list-filter" placeholder={{t "admin.templates.filter-placeholder"}} value={{@controller.list.filter}} data-test-filter {{on "input" (changed @controller.list)}} />
            <span class="input-group-btn">
              <button type="button" class="btn btn-default" data-test-filter-clear {{on "click" (clear @controller.list)}}>
                <i class="glyphicon {{if @controller.list.filter 'glyphicon-remove' 'glyphicon-search'}}"></i>
              </button>
            </span>
          </div>
        </div>
      </div>
    </div>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <SortHeader @list={{@controller.list}} @property="name">{{t "admin.templates.name.header"}}</SortHeader>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.list.paginatedContent as |template|}}
          <tr data-test-template-row={{template.name}}>
            <td data-test-cell="name">{{template.name}}</td>
            <td class="pm-row-buttons">
              {{#if @controller.canEdit}}
                <button type="button" class="btn btn-default btn-xs" title={{t "admin.templates.update-rule.button"}} data-test-regenerate {{on "click" (fn @controller.regenerate template)}}>
                  <i class="glyphicon glyphicon-refresh"></i>
                </button>
                <button type="button" class="btn btn-default btn-xs" title={{t "admin.templates.clone.button"}} data-test-duplicate {{on "click" (fn @controller.duplicate template)}}>
                  <i class="glyphicon glyphicon-plus"></i>
                </button>
                <LinkTo @route="admin.templates.edit" @model={{template.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                  <i class="glyphicon glyphicon-pencil"></i>
                </LinkTo>
              {{/if}}
            </td>
          </tr>
        {{else}}
          <tr data-test-no-results><td colspan="2">{{t "no-results.label"}}</td></tr>
        {{/each}}
      </tbody>
    </table>
    <PageSelector @list={{@controller.list}} />
  </div>
</template>
