import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import OtfEditor from '../../../components/otf-editor';
import RightItem from '../../../components/right-item';
import AutoComplete from '../../../components/auto-complete';

const userSuggestion = (user) =>
  `${user.login} (${user.firstname ?? ''} ${user.lastname ?? ''})`;
const USER_SEARCH =
  '/api/users?login=%QUERY&firstname=%QUERY&lastname=%QUERY&clause=or';

<template>
  <div class="row group-toolbar">
    <div class="col-sm-3">
      <button
        type="button"
        class="btn btn-primary"
        data-test-save
        {{on "click" @controller.save}}
      >
        {{t "button.save"}}
      </button>
      <button
        type="button"
        class="btn btn-default"
        data-test-cancel
        {{on "click" @controller.cancel}}
      >
        {{t "button.cancel"}}
      </button>
    </div>
    <div class="col-sm-6">
      <OtfEditor
        @initValue={{@controller.group.name}}
        @onChange={{@controller.setName}}
      />
    </div>
    <div class="col-sm-3 text-right">
      <button
        type="button"
        class="btn btn-link text-danger"
        data-test-delete-group
        {{on "click" @controller.delete}}
      >
        <i class="glyphicon glyphicon-trash"></i>
        {{t "admin.groups.delete.button"}}
      </button>
    </div>
  </div>

  {{#if @controller.saveError}}
    <div
      class="alert alert-danger"
      data-test-save-error
    >{{@controller.saveError}}</div>
  {{/if}}

  <div class="pm-rights" data-test-rights>
    {{#each @controller.categories as |category|}}
      <h4 data-test-category={{category.name}}>{{t category.titleKey}}</h4>
      <table class="table table-condensed">
        <tbody>
          {{#each category.targets as |target|}}
            <tr data-test-target={{target.name}}>
              <th class="col-sm-3">{{t target.titleKey}}</th>
              <td>
                {{#each target.rights as |right|}}
                  <RightItem @group={{@controller.group}} @right={{right}} />
                {{/each}}
              </td>
            </tr>
          {{/each}}
        </tbody>
      </table>
    {{/each}}
  </div>

  <h4>{{t "admin.groups.users.header"}}</h4>
  <div class="form-horizontal">
    <div class="form-group {{if @controller.unknownUser 'has-error'}}">
      <label class="col-sm-3 control-label" for="group-user-search">{{t
          "admin.groups.users.add"
        }}</label>
      <div class="col-sm-6">
        <AutoComplete
          @id="group-user-search"
          @uri={{USER_SEARCH}}
          @typeName="users"
          @display="value.login"
          @suggestionTemplate={{userSuggestion}}
          @placeholder={{t "admin.groups.users.placeholder"}}
          @action={{@controller.addUser}}
          data-test-user-search
        />
        {{#if @controller.unknownUser}}
          <span class="help-block text-danger" data-test-unknown-user>{{t
              "admin.groups.users.unknown"
            }}</span>
        {{/if}}
      </div>
    </div>
  </div>
  <table class="table table-striped" data-test-members>
    <thead>
      <tr>
        <th>{{t "admin.groups.users.login"}}</th>
        <th>{{t "admin.groups.users.lastname"}}</th>
        <th>{{t "admin.groups.users.firstname"}}</th>
        <th></th>
      </tr>
    </thead>
    <tbody>
      {{#each @controller.group.users as |user|}}
        <tr data-test-member={{user.login}}>
          <td>{{user.login}}</td>
          <td>{{user.lastname}}</td>
          <td>{{user.firstname}}</td>
          <td class="text-right">
            <button
              type="button"
              class="btn btn-link btn-xs"
              aria-label={{t "button.delete"}}
              data-test-remove-member
              {{on "click" (fn @controller.removeUser user)}}
            >
              <i class="glyphicon glyphicon-remove"></i>
            </button>
          </td>
        </tr>
      {{/each}}
    </tbody>
  </table>
</template>
