import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormText from '../components/form-text';
import FormStatic from '../components/form-static';
import FormChoice from '../components/form-choice';
import FormField from '../components/form-field';

<template>
  <form class="form-horizontal pm-me" data-test-me-form {{on "submit" @controller.save}}>
    <FormStatic @name="login" @label={{t "my-account.login.label"}} @value={{@model.login}} />
    {{#if @model.isInternal}}
      <FormText @name="firstname" @label={{t "my-account.name.label"}} @model={{@model}} @errors={{@model.errors}} @required={{true}} @maxlength="100" />
      <FormText @name="lastname" @label={{t "my-account.surname.label"}} @model={{@model}} @errors={{@model.errors}} @required={{true}} @maxlength="100" />
    {{else}}
      <FormStatic @name="firstname" @label={{t "my-account.name.label"}} @value={{@model.firstname}} />
      <FormStatic @name="lastname" @label={{t "my-account.surname.label"}} @value={{@model.lastname}} />
    {{/if}}
    <FormChoice @name="language" @label={{t "my-account.language.label"}} @model={{@model}} @errors={{@model.errors}} @content={{@controller.locales}} @optionValuePath="id" @optionLabelPath="name" />
    {{#if @model.isInternal}}
      <fieldset data-test-password-reset>
        <legend>{{t "my-account.groups.password-reset"}}</legend>
        <FormField @name="newPassword" @label={{t "my-account.new-password.label"}} @errors={{@model.errors}} as |id|>
          <input id={{id}} name={{id}} type="password" class="form-control" autocomplete="new-password" value={{@controller.newPassword}} data-test-new-password {{on "input" @controller.setNewPassword}} {{on "keyup" @controller.checkMatch}} />
        </FormField>
        <FormField @name="newPasswordConfirmation" @label={{t "my-account.new-password-confirmation.label"}} as |id|>
          <input id={{id}} name={{id}} type="password" class="form-control" autocomplete="new-password" value={{@controller.confirmation}} data-test-confirmation {{on "input" @controller.setConfirmation}} {{on "keyup" @controller.checkMatch}} />
        </FormField>
      </fieldset>
    {{/if}}
    <div class="form-group">
      <div class="col-sm-offset-2 col-sm-6">
        <button type="submit" class="btn btn-primary" data-test-me-save>{{t "button.save"}}</button>
        <button type="button" class="btn btn-default" data-test-me-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
