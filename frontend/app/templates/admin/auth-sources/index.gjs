import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import SortHeader from '../../../components/sort-header';
import InputClean from '../../../components/input-clean';

const isBuiltIn = (source) => String(source.id) === '0';

<template>
  <div class="row list-toolbar">
    <div class="col-sm-2">
      <LinkTo
        @route="admin.auth-sources.new"
        class="btn btn-primary"
        data-test-add
      >
        <i class="glyphicon glyphicon-plus"></i>
        {{t "button.add"}}
      </LinkTo>
    </div>
    <div class="col-sm-6 form-inline">
      <label>{{t "filter.label"}}</label>
      <InputClean
        @value={{@controller.list.filter}}
        @onChange={{@controller.setFilter}}
        @placeholder={{t "admin.auth-sources.index.filter-placeholder"}}
      />
    </div>
  </div>
  <table class="table table-striped table-hover" data-test-sources>
    <thead>
      <tr>
        <SortHeader @list={{@controller.list}} @property="name">{{t
            "admin.auth-sources.index.headers.name"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="address">{{t
            "admin.auth-sources.index.headers.address"
          }}</SortHeader>
        <th></th>
      </tr>
    </thead>
    <tbody>
      {{#each @controller.sources as |source|}}
        <tr data-test-source={{source.id}}>
          <td>{{source.name}}</td>
          <td>{{source.address}}:{{source.port}}</td>
          <td class="text-right text-nowrap">
            {{#if (isBuiltIn source)}}
              <button
                type="button"
                class="btn btn-default btn-xs"
                disabled
                aria-label={{t "button.edit"}}
                data-test-edit
              >
                <i class="glyphicon glyphicon-pencil"></i>
              </button>
              <button
                type="button"
                class="btn btn-danger btn-xs"
                disabled
                aria-label={{t "button.delete"}}
                data-test-delete
              >
                <i class="glyphicon glyphicon-trash"></i>
              </button>
            {{else}}
              <LinkTo
                @route="admin.auth-sources.edit"
                @model={{source.id}}
                class="btn btn-default btn-xs"
                aria-label={{t "button.edit"}}
                data-test-edit
              >
                <i class="glyphicon glyphicon-pencil"></i>
              </LinkTo>
              <button
                type="button"
                class="btn btn-danger btn-xs"
                aria-label={{t "button.delete"}}
                data-test-delete
                {{on "click" (fn @controller.delete source)}}
              >
                <i class="glyphicon glyphicon-trash"></i>
              </button>
            {{/if}}
          </td>
        </tr>
      {{else}}
        <tr><td colspan="3">{{t "no-results.label"}}</td></tr>
      {{/each}}
    </tbody>
  </table>
</template>
