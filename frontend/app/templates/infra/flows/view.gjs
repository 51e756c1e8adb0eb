import { LinkTo } from '@ember/routing';
import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import Nl2br from '../../../components/nl2br';
import FpShow from '../../../components/fp-show';

const eq = (a, b) => a === b;

const Check = <template>
  <i class="glyphicon {{if @on 'glyphicon-check' 'glyphicon-unchecked'}}" data-test-check={{if @on "on" "off"}}></i>
</template>;

<template>
  {{#let @controller @controller.flow as |c flow|}}
    <div class="pm-view" data-test-flow-view>
      <p>
        <LinkTo @route="infra.flows.index" class="btn btn-default" data-test-back>
          <i class="glyphicon glyphicon-chevron-left"></i>
          {{t "button.back"}}
        </LinkTo>
        {{#if c.canEdit}}
          <LinkTo @route="infra.flows.edit" @model={{flow.id}} class="btn btn-primary" data-test-edit>
            <i class="glyphicon glyphicon-pencil"></i>
            {{t "button.edit"}}
          </LinkTo>
          <button type="button" class="btn btn-default" data-test-regenerate {{on "click" c.regenerate}}>
            <i class="glyphicon glyphicon-repeat"></i>
            {{t "infra.flows.regenerate-rules.button"}}
          </button>
        {{/if}}
      </p>
      <ul class="nav nav-tabs">
        <li class={{if (eq c.tab "general") "active"}}><a href="#flow-view-general" data-test-tab="general" {{on "click" (fn c.selectTab "general")}}>{{t "tabs.general"}}</a></li>
        <li class={{if (eq c.tab "parameters") "active"}}><a href="#flow-view-parameters" data-test-tab="parameters" {{on "click" (fn c.selectTab "parameters")}}>{{t "tabs.parameters"}}</a></li>
      </ul>
      <div class="tab-content pm-tab-content">
        <div class="tab-pane {{if (eq c.tab 'general') 'active'}}" id="flow-view-general" data-test-pane="general">
          <h4>{{t "tabs.general"}}</h4>
          <dl class="dl-horizontal">
            <dt>{{t "infra.flows.name.label"}}</dt>
            <dd data-test-value="name">{{flow.name}}</dd>
            <dt>{{t "infra.flows.description.label"}}</dt>
            <dd data-test-value="description"><Nl2br @value={{flow.description}} /></dd>
            <dt>{{t "infra.flows.template.label"}}</dt>
            <dd data-test-value="template">{{c.templateName}}</dd>
            <dt>{{t "infra.flows.origin.label"}}</dt>
            <dd data-test-value="origin">{{c.originHostid}}</dd>
            <dt>{{t "infra.flows.destinations.label"}}</dt>
            <dd data-test-value="destinations">{{flow.destinationNames}}</dd>
          </dl>
          <h4>{{t "infra.flows.groups.filewatcher"}}</h4>
          <dl class="dl-horizontal">
            <dt>{{t "infra.flows.filewatcher.label"}}</dt>
            <dd data-test-value="filewatcher"><Check @on={{flow.filewatcher}} /></dd>
            {{#if flow.filewatcher}}
              <dt>{{t "infra.flows.filewatcherParams.directory.label"}}</dt>
              <dd data-test-value="directory">{{flow.filewatcherParams.directory}}</dd>
              <dt>{{t "infra.flows.filewatcherParams.tls.label"}}</dt>
              <dd data-test-value="tls"><Check @on={{flow.filewatcherParams.tls}} /></dd>
              <dt>{{t "infra.flows.filewatcherParams.recursive.label"}}</dt>
              <dd data-test-value="recursive"><Check @on={{flow.filewatcherParams.recursive}} /></dd>
              <dt>{{t "infra.flows.filewatcherParams.async.label"}}</dt>
              <dd data-test-value="async"><Check @on={{flow.filewatcherParams.async}} /></dd>
              <dt>{{t "infra.flows.filewatcherParams.regex.label"}}</dt>
              <dd data-test-value="regex">{{flow.filewatcherParams.regex}}</dd>
            {{/if}}
          </dl>
        </div>
        <div class="tab-pane {{if (eq c.tab 'parameters') 'active'}}" id="flow-view-parameters" data-test-pane="parameters">
          <h4>{{t "infra.flows.parameters.title"}}</h4>
          {{#if c.flowParams.length}}
            <FpShow @params={{flow.params}} @flowParams={{c.flowParams}} />
          {{else}}
            <p data-test-no-params>Aucun paramètre additionel défini.</p>
          {{/if}}
        </div>
      </div>
    </div>
  {{/let}}
</template>
