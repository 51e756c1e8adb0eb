import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField from '../form-field';
import FormText from '../form-text';
import FormBool from '../form-bool';
import FormChoice from '../form-choice';
import FpField from '../fp-field';
import AutoComplete from '../auto-complete';
import TextArea from './text-area';
import { messagesFor } from '../../utils/infra';

// The flow form of the new and edit screens (@controller): three tabs,
// all built at once; choosing one only shows it.
const eq = (a, b) => a === b;
const not = (v) => !v;
const fwKey = (name) => `fwparams_${name}`;
const fwLabel = (name) => `infra.flows.filewatcherParams.${name}.label`;
const fwInfo = (name) => `infra.flows.filewatcherParams.${name}.info`;
const fwValue = (params, name) => params?.[name];

// Enter in a partner search chooses the highlighted suggestion, never
// submits the form.
const noSubmit = (event) => {
  if (event.key === 'Enter') event.preventDefault();
};

const Messages = <template>
  {{#each (messagesFor @record @key) as |message|}}
    <div class="text-danger" data-test-message={{@key}}>{{message}}</div>
  {{/each}}
</template>;

const Tab = <template>
  <li class={{if (eq @current @name) "active"}}>
    <a href="#flow-{{@name}}" data-test-tab={{@name}} {{on "click" (fn @select @name)}}>{{yield}}</a>
  </li>
</template>;

<template>
  {{#let @controller @controller.flow as |c flow|}}
    <form class="form-horizontal pm-flow-form" data-test-flow-form {{on "submit" c.save}}>
      {{#if c.hasErrors}}
        <div class="alert alert-danger" data-test-form-alert>Le formulaire comporte des erreurs. Veuillez les corriger et réessayer d'enregistrer.</div>
      {{/if}}
      <ul class="nav nav-tabs">
        <Tab @name="general" @current={{c.tab}} @select={{c.selectTab}}>{{t "tabs.general"}}</Tab>
        <Tab @name="filewatcher" @current={{c.tab}} @select={{c.selectTab}}>
          <i class="glyphicon {{if flow.filewatcher 'glyphicon-check' 'glyphicon-unchecked'}}" data-test-fw-tab-icon={{if flow.filewatcher "on" "off"}}></i>
          {{t "tabs.filewatcher"}}
        </Tab>
        <Tab @name="parameters" @current={{c.tab}} @select={{c.selectTab}}>{{t "tabs.parameters"}}</Tab>
      </ul>
      <div class="tab-content pm-tab-content">
        <div class="tab-pane {{if (eq c.tab 'general') 'active'}}" id="flow-general" data-test-pane="general">
          <fieldset>
            <FormText @name="name" @label={{t "infra.flows.name.label"}} @model={{flow}} @errors={{flow.errors}} />
            <FormField @name="description" @label={{t "infra.flows.description.label"}} @errors={{flow.errors}} as |id|>
              <TextArea @id={{id}} @value={{flow.description}} @onChange={{fn c.set "description"}} />
            </FormField>
            <FormChoice
              @name="template"
              @label={{t "infra.flows.template.label"}}
              @required={{true}}
              @content={{c.templates}}
              @optionValuePath="id"
              @optionLabelPath="name"
              @prompt={{t "infra.flows.template.placeholder"}}
              @value={{c.templateId}}
              @errors={{flow.errors}}
              @onChange={{c.setTemplate}}
            />
          </fieldset>
          <fieldset>
            <legend>{{t "infra.flows.origin.label"}}</legend>
            <FormField @name="origin" @label={{t "infra.flows.origin.label"}} @errors={{flow.errors}} @noFeedback={{true}} as |id|>
              <AutoComplete
                @id={{id}}
                @name={{id}}
                @uri={{c.searchUri}}
                @typeName="partners"
                @display="value.hostid"
                @value={{c.origin}}
                @placeholder={{t "infra.flows.partner.placeholder"}}
                @suggestionTemplate={{c.suggestionLabel}}
                @action={{c.chooseOrigin}}
                {{on "keydown" noSubmit}}
              />
            </FormField>
          </fieldset>
          <fieldset>
            <legend>{{t "infra.flows.destinations.label"}}</legend>
            <div class="form-group {{if (messagesFor flow 'destination') 'has-error'}}" data-test-field="destination">
              <div class="col-sm-offset-2 col-sm-6">
                <AutoComplete
                  @id="field_destination"
                  @name="field_destination"
                  @uri={{c.searchUri}}
                  @typeName="partners"
                  @display="value.hostid"
                  @placeholder={{t "infra.flows.partner.placeholder"}}
                  @suggestionTemplate={{c.suggestionLabel}}
                  @action={{c.addDestination}}
                  {{on "keydown" noSubmit}}
                />
              </div>
              <div class="col-sm-4 help-block" data-test-field-errors><Messages @record={{flow}} @key="destination" /></div>
            </div>
            <div class="form-group"><div class="col-sm-offset-2 col-sm-6" data-test-destinations>
              {{#each c.destinations as |d|}}
                <div class="panel panel-default" data-test-destination={{d.id}}>
                  <div class="panel-heading">
                    <button type="button" class="close" title={{t "button.delete"}} data-test-remove-destination={{d.id}} {{on "click" (fn c.removeDestination d.partner)}}>&times;</button>
                    <span class="panel-title" data-test-destination-title>{{d.title}}</span>
                  </div>
                  <div class="panel-body"><Messages @record={{flow}} @key={{d.errorKey}} /></div>
                </div>
              {{/each}}
            </div></div>
          </fieldset>
          <div class="pm-global-messages" data-test-global><Messages @record={{flow}} @key="global" /></div>
        </div>

        <div class="tab-pane {{if (eq c.tab 'filewatcher') 'active'}}" id="flow-filewatcher" data-test-pane="filewatcher">
          <FormBool @name="filewatcher" @label={{t "infra.flows.filewatcher.label"}} @model={{flow}} @disabled={{not flow.canHaveFilewatcher}} @errors={{flow.errors}} />
          <FormText
            @name="fwparams_directory"
            @label={{t "infra.flows.filewatcherParams.directory.label"}}
            @help={{t "infra.flows.filewatcherParams.directory.info"}}
            @value={{flow.filewatcherParams.directory}}
            @onChange={{fn c.setFwParam "directory"}}
            @required={{flow.filewatcher}}
            @disabled={{not flow.filewatcher}}
            @errors={{flow.errors}}
          />
          {{#each c.fwFields as |name|}}
            {{#if (eq name "regex")}}
              <FormText
                @name={{fwKey name}}
                @label={{t (fwLabel name)}}
                @help={{t (fwInfo name)}}
                @value={{fwValue flow.filewatcherParams name}}
                @onChange={{fn c.setFwParam name}}
                @disabled={{not flow.filewatcher}}
                @errors={{flow.errors}}
              />
            {{else}}
              <FormBool
                @name={{fwKey name}}
                @label={{t (fwLabel name)}}
                @help={{t (fwInfo name)}}
                @checked={{fwValue flow.filewatcherParams name}}
                @onChange={{fn c.setFwParam name}}
                @disabled={{not flow.filewatcher}}
                @errors={{flow.errors}}
              />
            {{/if}}
          {{/each}}
        </div>

        <div class="tab-pane {{if (eq c.tab 'parameters') 'active'}}" id="flow-parameters" data-test-pane="parameters">
          <p data-test-params-warning><strong>{{t "warning.label"}}</strong> {{t "infra.flows.parameters.use.label"}}</p>
          {{#each c.flowParams as |fp|}}
            <FpField @fp={{fp}} @params={{flow.params}} @errors={{flow.errors}} />
          {{else}}
            <p data-test-no-params>{{t "infra.flows.parameters.no.label"}}</p>
          {{/each}}
        </div>
      </div>
      <div class="form-group">
        <div class="col-sm-offset-2 col-sm-6">
          <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
          <button type="button" class="btn btn-default" data-test-cancel {{on "click" c.cancel}}>{{t "button.cancel"}}</button>
        </div>
      </div>
    </form>
  {{/let}}
</template>
