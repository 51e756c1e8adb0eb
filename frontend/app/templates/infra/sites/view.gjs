import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';
import DescriptionEdit from '../../../components/infra/description-edit';
import PopOver from '../../../components/pop-over';

<template>
  <div class="pm-view" data-test-site-view>
    <p>
      <LinkTo @route="infra.sites.index" class="btn btn-default" data-test-back>
        <i class="glyphicon glyphicon-chevron-left"></i>
        {{t "button.back"}}
      </LinkTo>
      {{#if @controller.canEdit}}
        <LinkTo @route="infra.sites.edit" @model={{@controller.model.id}} class="btn btn-primary" data-test-edit>
          <i class="glyphicon glyphicon-pencil"></i>
          {{t "button.edit"}}
        </LinkTo>
      {{/if}}
    </p>
    <ul class="nav nav-tabs"><li class="active"><a href="#site-details">{{t "tabs.details"}}</a></li></ul>
    <div class="tab-content"><div class="tab-pane active" id="site-details">
      <h4>{{t "infra.sites.groups.general-informations"}}</h4>
      <dl class="dl-horizontal">
        <dt>{{t "infra.sites.name.label"}}</dt>
        <dd data-test-value="name">{{@controller.model.name}}</dd>
        <dt>{{t "infra.sites.description.label"}}</dt>
        <dd data-test-value="description">
          <DescriptionEdit @edit={{@controller.description}} @record={{@controller.model}} @label={{t "infra.sites.description.label"}} @canEdit={{@controller.canEdit}} />
        </dd>
      </dl>
      <h4>{{t "infra.sites.groups.communication-modes"}}</h4>
      <dl class="dl-horizontal">
        <dt>{{t "infra.sites.internal-gateway.label"}} <PopOver @message={{t "infra.sites.internal-gateway.info"}} @triggerMethod="hover"><i class="glyphicon glyphicon-question-sign" data-test-help></i></PopOver></dt>
        <dd data-test-value="int">{{@controller.row.intText}}</dd>
        <dt>{{t "infra.sites.external-gateway.label"}} <PopOver @message={{t "infra.sites.external-gateway.info"}} @triggerMethod="hover"><i class="glyphicon glyphicon-question-sign" data-test-help></i></PopOver></dt>
        <dd data-test-value="ext">{{@controller.row.extText}}</dd>
        <dt>{{t "infra.sites.client-relay.label"}} <PopOver @message={{t "infra.sites.client-relay.info"}} @triggerMethod="hover"><i class="glyphicon glyphicon-question-sign" data-test-help></i></PopOver></dt>
        <dd data-test-value="relay">{{@controller.row.relayText}}</dd>
        <dt>{{t "infra.sites.http-proxy.label"}}</dt>
        <dd data-test-value="proxy">
          {{#if @controller.model.hasHTTPProxy}}
            <i class="glyphicon glyphicon-check"></i>
            {{@controller.model.HTTPProxy}}
          {{else}}
            <i class="glyphicon glyphicon-unchecked"></i>
          {{/if}}
        </dd>
      </dl>
    </div></div>
  </div>
</template>
