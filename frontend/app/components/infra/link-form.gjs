import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField from '../form-field';
import SelectOptions from '../select-options';

// The route form of the new and the edit screens (@controller).
const messages = (record, key) => record?.errors?.errorsFor?.(key)?.map((e) => e.message) ?? [];

<template>
  {{#each (messages @controller.link "global") as |m|}}
    <div class="alert alert-danger" data-test-global>{{m}}</div>
  {{/each}}
  <form class="form-horizontal" data-test-link-form {{on "submit" @controller.save}}>
    <FormField @name="site1" @label={{t "infra.links.site1.label"}} @errors={{@controller.link.errors}} as |id|>
      <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.siteChoices}} @value={{@controller.siteId "site1"}} @prompt={{t "infra.links.site1.placeholder"}} @disabled={{@controller.locked}} @onChange={{fn @controller.setSite "site1"}} />
    </FormField>
    <FormField @name="site2" @label={{t "infra.links.site2.label"}} @errors={{@controller.link.errors}} as |id|>
      <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.siteChoices}} @value={{@controller.siteId "site2"}} @prompt={{t "infra.links.site2.placeholder"}} @disabled={{@controller.locked}} @onChange={{fn @controller.setSite "site2"}} />
    </FormField>
    <FormField @name="connection" @label={{t "infra.links.connection.label"}} @required={{true}} @errors={{@controller.link.errors}} as |id|>
      <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.modes}} @value={{@controller.link.connection}} @required={{true}} @onChange={{@controller.setConnection}} />
    </FormField>
    <div class="form-group">
      <div class="col-sm-offset-2 col-sm-6">
        <button type="submit" class="btn btn-primary" data-test-save>{{t "button.add"}}</button>
        <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
