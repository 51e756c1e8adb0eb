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
    <FormText
      @model={{@model}}
      @errors={{@model.errors}}
      @name="login"
      @label={{t "admin.users.login.label"}}
      @required={{true}}
      @maxlength="100"
    />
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
    <fieldset>
      <legend>{{t "admin.users.password.section"}}</legend>
      <FormStatic
        @model={{@model}}
        @name="passwordGen"
        @label={{t "admin.users.password.new.label"}}
      />
      <div class="row">
        <div class="col-sm-6 col-sm-offset-2">
          <div class="alert alert-warning" data-test-password-info>{{t
              "admin.users.password.new.info"
            }}</div>
        </div>
      </div>
    </fieldset>
    <UserGroups
      @user={{@model}}
      @placeholder={{t "admin.users.groups.label"}}
      @onAdd={{@controller.addGroup}}
      @onRemove={{@controller.removeGroup}}
    />
    <div class="form-group">
      <div class="col-sm-6 col-sm-offset-2">
        <button type="submit" class="btn btn-primary" data-test-submit>{{t
            "button.add"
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
