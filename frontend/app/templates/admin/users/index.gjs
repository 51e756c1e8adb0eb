import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import SortHeader from '../../../components/sort-header';
import PageSelector from '../../../components/page-selector';
import InputClean from '../../../components/input-clean';

<template>
  <div class="row list-toolbar">
    <div class="col-sm-2">
      <LinkTo @route="admin.users.new" class="btn btn-primary" data-test-add>
        <i class="glyphicon glyphicon-plus"></i>
        {{t "button.add"}}
      </LinkTo>
    </div>
    <div class="col-sm-6 form-inline">
      <label>{{t "filter.label"}}</label>
      <InputClean
        @value={{@controller.list.filter}}
        @onChange={{@controller.setFilter}}
        @placeholder={{t "admin.users.filter-placeholder"}}
      />
    </div>
  </div>
  <table class="table table-striped table-hover" data-test-users>
    <thead>
      <tr>
        <SortHeader @list={{@controller.list}} @property="login">{{t
            "admin.users.login.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="firstname">{{t
            "admin.users.name.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="lastname">{{t
            "admin.users.surname.header"
          }}</SortHeader>
        <SortHeader @list={{@controller.list}} @property="source.name">{{t
            "admin.users.source.header"
          }}</SortHeader>
        <th>{{t "admin.users.groups.header"}}</th>
        <th></th>
      </tr>
    </thead>
    <tbody>
      {{#each @controller.users as |user|}}
        <tr data-test-user={{user.login}}>
          <td>{{user.login}}</td>
          <td>{{user.firstname}}</td>
          <td>{{user.lastname}}</td>
          <td>{{user.source.name}}</td>
          <td>
            {{#each user.groups as |group index|}}
              {{#if index}}, {{/if}}<LinkTo
                @route="admin.groups.edit"
                @model={{group.id}}
              >{{group.name}}</LinkTo>
            {{/each}}
          </td>
          <td class="text-right text-nowrap">
            <LinkTo
              @route="admin.users.edit"
              @model={{user.id}}
              class="btn btn-default btn-xs"
              data-test-edit
            >
              <i class="glyphicon glyphicon-pencil"></i>
            </LinkTo>
            <button
              type="button"
              class="btn btn-danger btn-xs"
              aria-label={{t "button.delete"}}
              data-test-delete
              {{on "click" (fn @controller.delete user)}}
            >
              <i class="glyphicon glyphicon-trash"></i>
            </button>
          </td>
        </tr>
      {{else}}
        <tr><td colspan="6">{{t "no-results.label"}}</td></tr>
      {{/each}}
    </tbody>
  </table>
  <PageSelector @list={{@controller.list}} />
</template>
