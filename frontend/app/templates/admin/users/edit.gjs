import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormText from '../../../components/form-text';
import FormStatic from '../../../components/form-static';
import UserGroups from '../../../components/admin/user-groups';

<template>
  <form
    class="form-horizontal"
    novalidate
    data-test-user-form
    {{on "submit" @controller.save}}
  >
    <FormStatic
      @model={{@model}}
      @name="login"
      @label={{t "admin.users.login.label"}}
    />
    <FormStatic
      @value={{@model.source.name}}
      @name="source"
      @label={{t "admin.users.source.label"}}
    />
    {{#if @model.isInternal}}
      <FormText
        @model={{@model}}
        @errors={{@model.errors}}
        @name="firstname"
        @label={{t "admin.users.name.label"}}
        @required={{true}}
        @maxlength="100"
      />
      <FormText
        @model={{@model}}
        @errors={{@model.errors}}
        @name="lastname"
        @label={{t "admin.users.surname.label"}}
        @required={{true}}
        @maxlength="100"
      />
    {{else}}
      <FormStatic
        @model={{@model}}
        @name="firstname"
        @label={{t "my-account.name.label"}}
      />
      <FormStatic
        @model={{@model}}
        @name="lastname"
        @label={{t "my-account.surname.label"}}
      />
    {{/if}}
    <fieldset>
      <legend>{{t "admin.users.password.section"}}</legend>
      <div class="form-group">
        <span class="col-sm-2 control-label">{{t
            "admin.users.password.label"
          }}</span>
        <div class="col-sm-6">
          <p class="form-control-static">
            <span data-test-new-password>{{@controller.newPassword}}</span>
            <button
              type="button"
              class="btn btn-default btn-sm"
              aria-label={{t "button.regenerate"}}
              title={{t "button.regenerate"}}
              data-test-draw-password
              {{on "click" @controller.drawPassword}}
            >
              <i class="glyphicon glyphicon-lock"></i>
            </button>
          </p>
        </div>
      </div>
      <div class="row">
        <div class="col-sm-6 col-sm-offset-2">
          {{#if @model.isInternal}}
            {{#if @controller.newPassword}}
              <div class="alert alert-warning" data-test-password-info>{{t
                  "admin.users.password.info"
                }}</div>
            {{/if}}
          {{else}}
            <div class="alert alert-warning" data-test-ext-warning>{{t
                "admin.users.password.edit.ext-auth-warning"
              }}</div>
          {{/if}}
        </div>
      </div>
    </fieldset>
    <UserGroups
      @user={{@model}}
      @placeholder={{t "admin.users.groups.placeholder"}}
      @onAdd={{@controller.addGroup}}
      @onRemove={{@controller.removeGroup}}
    >
      {{#each @controller.lastAdminErrors as |message|}}
        <div class="alert alert-danger" data-test-last-admin>{{message}}</div>
      {{/each}}
    </UserGroups>
    <div class="form-group">
      <div class="col-sm-6 col-sm-offset-2">
        <button type="submit" class="btn btn-primary" data-test-submit>{{t
            "button.save"
          }}</button>
        <button
          type="button"
          class="btn btn-default"
          data-test-cancel
          {{on "click" @controller.cancel}}
        >{{t "button.cancel"}}</button>
      </div>
    </div>
    {{#each @controller.globalErrors as |message|}}
      <div class="alert alert-danger" data-test-global-error>{{message}}</div>
    {{/each}}
  </form>
</template>
