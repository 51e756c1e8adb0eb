import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import ListTools from '../../../components/infra/list-tools';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';

<template>
  <div class="pm-list" data-test-link-list>
    <ListTools @list={{@controller.list}} @placeholder={{t "infra.links.filter-placeholder"}}>
      {{#if @controller.canEdit}}
        <LinkTo @route="infra.links.new" class="btn btn-primary" data-test-add>
          <i class="glyphicon glyphicon-plus"></i>
          {{t "button.add"}}
        </LinkTo>
      {{/if}}
    </ListTools>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <SortHeader @list={{@controller.list}} @property="label">{{t "infra.links.label.header"}}</SortHeader>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.list.paginatedContent as |row|}}
          <tr data-test-link-row={{row.id}}>
            <td data-test-cell="label">{{row.label}}</td>
            <td class="pm-row-buttons">
              {{#if @controller.canEdit}}
                <LinkTo @route="infra.links.edit" @model={{row.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                  <i class="glyphicon glyphicon-pencil"></i>
                </LinkTo>
              {{/if}}
              {{#if @controller.canDelete}}
                <button type="button" class="btn btn-danger btn-xs" title={{t "button.delete"}} data-test-delete {{on "click" (fn @controller.delete row.link)}}>
                  <i class="glyphicon glyphicon-trash"></i>
                </button>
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
