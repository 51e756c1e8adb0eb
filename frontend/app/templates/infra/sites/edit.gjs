import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField from '../../../components/form-field';
import TextInput from '../../../components/infra/text-input';
import TextArea from '../../../components/infra/text-area';
import SelectOptions from '../../../components/select-options';
import RadioButton from '../../../components/radio-button';

const not = (v) => !v;

<template>
  <form class="form-horizontal" data-test-site-form {{on "submit" @controller.save}}>
    <fieldset>
      <legend>{{t "infra.sites.groups.general-informations"}}</legend>
      <FormField @name="name" @label={{t "infra.sites.name.label"}} @required={{not @controller.site.autosync}} @errors={{@controller.site.errors}} as |id|>
        {{#if @controller.site.autosync}}
          <p class="form-control-static" data-test-static-name>{{@controller.site.name}}</p>
        {{else}}
          <TextInput @id={{id}} @value={{@controller.site.name}} @required={{true}} @onChange={{fn @controller.set "name"}} />
        {{/if}}
      </FormField>
      <FormField @name="description" @label={{t "infra.sites.description.label"}} @errors={{@controller.site.errors}} as |id|>
        <TextArea @id={{id}} @value={{@controller.site.description}} @onChange={{fn @controller.set "description"}} />
      </FormField>
    </fieldset>
    <fieldset>
      <legend>{{t "infra.sites.groups.communication-modes"}}</legend>
      <FormField @name="intGateway" @label={{t "infra.sites.internal-gateway.label"}} @help={{t "infra.sites.internal-gateway.info"}} @errors={{@controller.site.errors}} as |id|>
        <label class="radio-inline"><RadioButton @name="intPtp" @value={{true}} @selection={{@controller.site.intPtp}} @update={{fn @controller.set "intPtp"}} data-test-radio="intPtp-true" /> {{t "infra.sites.access.point-to-point"}}</label>
        <label class="radio-inline"><RadioButton @name="intPtp" @value={{false}} @selection={{@controller.site.intPtp}} @update={{fn @controller.set "intPtp"}} data-test-radio="intPtp-false" /> {{t "infra.sites.access.gateway"}}</label>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.gatewayChoices}} @value={{@controller.gatewayId "intGateway"}} @prompt={{t "infra.sites.access.placeholder"}} @disabled={{@controller.site.intPtp}} @onChange={{fn @controller.setGateway "intGateway"}} />
      </FormField>
      <FormField @name="extGateway" @label={{t "infra.sites.external-gateway.label"}} @help={{t "infra.sites.external-gateway.info"}} @errors={{@controller.site.errors}} as |id|>
        <label class="radio-inline"><RadioButton @name="extPtp" @value={{true}} @selection={{@controller.site.extPtp}} @update={{fn @controller.set "extPtp"}} data-test-radio="extPtp-true" /> {{t "infra.sites.access.direct"}}</label>
        <label class="radio-inline"><RadioButton @name="extPtp" @value={{false}} @selection={{@controller.site.extPtp}} @update={{fn @controller.set "extPtp"}} data-test-radio="extPtp-false" /> {{t "infra.sites.access.gateway"}}</label>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.gatewayChoices}} @value={{@controller.gatewayId "extGateway"}} @prompt={{t "infra.sites.access.placeholder"}} @disabled={{@controller.site.extPtp}} @onChange={{fn @controller.setGateway "extGateway"}} />
      </FormField>
      <FormField @name="ccRelay" @label={{t "infra.sites.client-relay.label"}} @help={{t "infra.sites.client-relay.info"}} @errors={{@controller.site.errors}} as |id|>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.gatewayChoices}} @value={{@controller.gatewayId "ccRelay"}} @prompt={{t "infra.sites.access.placeholder"}} @onChange={{fn @controller.setGateway "ccRelay"}} />
      </FormField>
      <FormField @name="HTTPProxy" @label={{t "infra.sites.http-proxy.label"}} @errors={{@controller.site.errors}} as |id|>
        <div class="input-group">
          <span class="input-group-addon">
            <input type="checkbox" id="field_hasHTTPProxy" name="field_hasHTTPProxy" checked={{@controller.site.hasHTTPProxy}} data-test-proxy-box {{on "change" @controller.toggleProxy}} />
          </span>
          <TextInput @id={{id}} @type="url" @value={{@controller.site.HTTPProxy}} @required={{@controller.site.hasHTTPProxy}} @placeholder={{t "infra.sites.http-proxy.placeholder"}} @onChange={{fn @controller.set "HTTPProxy"}} />
        </div>
      </FormField>
    </fieldset>
    <div class="form-group">
      <div class="col-sm-offset-2 col-sm-6">
        <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
        <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
