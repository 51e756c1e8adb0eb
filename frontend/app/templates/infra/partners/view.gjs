import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import DescriptionEdit from '../../../components/infra/description-edit';
import PartnerIcon from '../../../components/partner-icon';

const eq = (a, b) => a === b;
const or = (...args) => args.some(Boolean);

const Check = <template>
  <i class="glyphicon {{if @on 'glyphicon-check' 'glyphicon-unchecked'}}" data-test-check={{if @on "on" "off"}}></i>
</template>;

const Q37Details = <template>
  <dt>{{t "infra.partners.role.label"}}</dt>
  <dd data-test-value="role"><Check @on={{@partner.isClient}} /> {{t "infra.partners.role.client"}} <Check @on={{@partner.isServer}} /> {{t "infra.partners.role.server"}}</dd>
  <dt>{{t "infra.partners.id.label"}}</dt>
  <dd data-test-value="hostid">{{@partner.hostid}}</dd>
  <dt>{{t "infra.partners.id-ssl.label"}}</dt>
  <dd data-test-value="hostidssl">{{@partner.hostidssl}}</dd>
  <dt>{{t "infra.partners.host.label"}}</dt>
  <dd data-test-value="host">{{@partner.additionalData.hostName}}</dd>
  <dt>{{t "infra.partners.ip.label"}}</dt>
  <dd data-test-value="ip">{{@partner.ip}}</dd>
  <dt>{{t "infra.partners.password.label"}}</dt>
  <dd data-test-value="password">***
    {{#if @controller.canEdit}}
      (<button type="button" class="btn btn-link pm-inline-link" data-test-regenerate {{on "click" @controller.regenerate}}>{{t "infra.partners.password.regenerate"}}</button>)
    {{/if}}
  </dd>
  {{#if @partner.isQ37Server}}
    <dt>{{t "infra.partners.q37.q37-port.label"}}</dt>
    <dd data-test-value="portQ37">{{@partner.portQ37}}</dd>
    <dt>{{t "infra.partners.q37.ssl-port.label"}}</dt>
    <dd data-test-value="portQ37Ssl">{{@partner.portQ37Ssl}}</dd>
    <dt>{{t "infra.partners.q37.monitoring-port.label"}}</dt>
    <dd data-test-value="portQ37Monitoring">{{@partner.portQ37Monitoring}}</dd>
    <dt>{{t "infra.partners.q37.admin-port.label"}}</dt>
    <dd data-test-value="portQ37Admin">{{@partner.portQ37Admin}}</dd>
    <dt>{{t "infra.partners.q37.rest-port.label"}}</dt>
    <dd data-test-value="portQ37Rest">{{@partner.portQ37Rest}}</dd>
  {{/if}}
</template>;

<template>
  <div class="pm-view" data-test-partner-view>
    <p>
      <span class="label label-default pm-type-label" data-test-type-label><PartnerIcon @isClient={{@controller.model.isClient}} @isServer={{@controller.model.isServer}} /> {{@controller.model.type}}</span>
    </p>
    <p>
      <LinkTo @route="infra.partners.index" class="btn btn-default" data-test-back>
        <i class="glyphicon glyphicon-chevron-left"></i>
        {{t "button.back"}}
      </LinkTo>
      {{#if @controller.showEdit}}
        <LinkTo @route="infra.partners.edit" @model={{@controller.model.id}} class="btn btn-primary" data-test-edit>
          <i class="glyphicon glyphicon-pencil"></i>
          {{t "button.edit"}}
        </LinkTo>
      {{/if}}
    </p>
    <ul class="nav nav-tabs"><li class="active"><a href="#partner-details">{{t "tabs.details"}}</a></li></ul>
    <div class="tab-content"><div class="tab-pane active" id="partner-details">
      <h4>{{t "infra.partners.groups.general-informations"}}</h4>
      <dl class="dl-horizontal">
        <dt>{{t "infra.partners.isExternal.label"}}</dt>
        <dd data-test-value="isExternal"><Check @on={{@controller.model.isExternal}} /></dd>
        <dt>{{t "infra.partners.application.label"}}</dt>
        <dd data-test-value="app">{{@controller.model.additionalData.appName}}</dd>
        <dt>{{t "infra.partners.environment.label"}}</dt>
        <dd data-test-value="env">{{@controller.model.additionalData.env}}</dd>
        <dt>{{t "infra.partners.site.label"}}</dt>
        <dd data-test-value="site">{{@controller.siteName}}</dd>
        <dt>{{t "infra.partners.description.label"}}</dt>
        <dd data-test-value="description">
          <DescriptionEdit @edit={{@controller.description}} @record={{@controller.model}} @label={{t "infra.partners.description.label"}} @canEdit={{true}} />
        </dd>
      </dl>
      <h4>{{t "infra.partners.groups.technical-informations"}}</h4>
      <dl class="dl-horizontal" data-test-details={{@controller.model.type}}>
        {{#if (or (eq @controller.model.type "q37") (eq @controller.model.type "gwftp") (eq @controller.model.type "gwsftp"))}}
          <Q37Details @partner={{@controller.model}} @controller={{@controller}} />
        {{/if}}
        {{#if (eq @controller.model.type "gwftp")}}
          <dt>{{t "infra.partners.gwftp-port.label"}}</dt>
          <dd data-test-value="portGwftp">{{@controller.model.portGwftp}}</dd>
          <dt>{{t "infra.partners.gwftp-monitoring-port.label"}}</dt>
          <dd data-test-value="portGwftpMonitoring">{{@controller.model.portGwftpMonitoring}}</dd>
          <dt>{{t "infra.partners.gwftp-admin-port.label"}}</dt>
          <dd data-test-value="portGwftpAdmin">{{@controller.model.portGwftpAdmin}}</dd>
          <dt>{{t "infra.partners.gwftp-passive-min-port.label"}}</dt>
          <dd data-test-value="portGwftpPassiveMin">{{@controller.model.portGwftpPassiveMin}}</dd>
          <dt>{{t "infra.partners.gwftp-passive-max-port.label"}}</dt>
          <dd data-test-value="portGwftpPassiveMax">{{@controller.model.portGwftpPassiveMax}}</dd>
        {{/if}}
        {{#if (eq @controller.model.type "gwsftp")}}
          <dt>{{t "infra.partners.sftp.port.label"}}</dt>
          <dd data-test-value="gwsftpPort">{{@controller.model.gwsftpPort}}</dd>
        {{/if}}
        {{#if (eq @controller.model.type "sftp")}}
          <dt>{{t "infra.partners.sftp.gateway.label"}}</dt>
          <dd data-test-value="sftpGateway">{{@controller.sftpGatewayHostid}}</dd>
          <dt>{{t "infra.partners.sftp.internal-id.label"}}</dt>
          <dd data-test-value="hostid">{{@controller.model.hostid}}</dd>
          <dt>{{t "infra.partners.role.label"}}</dt>
          <dd data-test-value="role"><Check @on={{@controller.model.isClient}} /> {{t "infra.partners.role.client"}} <Check @on={{@controller.model.isServer}} /> {{t "infra.partners.role.server"}}</dd>
          {{#if @controller.model.isClient}}
            <dt>{{t "infra.partners.sftp.username.label"}}</dt>
            <dd data-test-value="sftpUsername">{{@controller.model.sftpUsername}}</dd>
            <dt>{{t "infra.partners.sftp.authent.label"}}</dt>
            <dd data-test-value="sftpAuthent">{{@controller.model.sftpAuthent}}</dd>
            <dt>{{t "infra.partners.sftp.password.label"}}</dt>
            <dd data-test-value="sftpPassword">***</dd>
          {{/if}}
          {{#if @controller.model.isServer}}
            <dt>{{t "infra.partners.ip.label"}}</dt>
            <dd data-test-value="ip">{{@controller.model.ip}}</dd>
            <dt>{{t "infra.partners.sftp.port.label"}}</dt>
            <dd data-test-value="sftpServerPort">{{@controller.model.sftpServerPort}}</dd>
          {{/if}}
        {{/if}}
      </dl>
      {{#if (eq @controller.model.type "ftp")}}
        <dl class="dl-horizontal">
          <dt>{{t "infra.partners.id.label"}}</dt>
          <dd data-test-value="gwftp">{{@controller.gwftpHostid}}</dd>
          <dt>{{t "infra.partners.ftp-internal-id.label"}}</dt>
          <dd data-test-value="hostid">{{@controller.model.hostid}}</dd>
        </dl>
        <h5>{{t "infra.partners.groups.ftp-client-parameters"}}</h5>
        <dl class="dl-horizontal">
          <dt>{{t "infra.partners.ftp-active.label"}}</dt>
          <dd data-test-value="is_client"><Check @on={{@controller.model.isClient}} /></dd>
          <dt>{{t "infra.partners.ftp-username.label"}}</dt>
          <dd data-test-value="ftpClientUsername">{{@controller.model.ftpClientUsername}}</dd>
          <dt>{{t "infra.partners.ftp-password.label"}}</dt>
          <dd data-test-value="ftpClientPassword">***</dd>
        </dl>
        <h5>{{t "infra.partners.groups.ftp-server-parameters"}}</h5>
        <dl class="dl-horizontal">
          <dt>{{t "infra.partners.ftp-active.label"}}</dt>
          <dd data-test-value="is_server"><Check @on={{@controller.model.isServer}} /></dd>
          <dt>{{t "infra.partners.ftp-ip.label"}}</dt>
          <dd data-test-value="ip">{{@controller.model.ip}}</dd>
          <dt>{{t "infra.partners.ftp-port.label"}}</dt>
          <dd data-test-value="ftpServerPort">{{@controller.model.ftpServerPort}}</dd>
          <dt>{{t "infra.partners.ftp-username.label"}}</dt>
          <dd data-test-value="ftpServerUsername">{{@controller.model.ftpServerUsername}}</dd>
          <dt>{{t "infra.partners.ftp-password.label"}}</dt>
          <dd data-test-value="ftpServerPassword">***</dd>
          <dt>{{t "infra.partners.ftp-distant-folder.label"}}</dt>
          <dd data-test-value="ftpServerDirectory">{{@controller.model.ftpServerDirectory}}</dd>
          <dt>{{t "infra.partners.ftp-encryption.label"}}</dt>
          <dd data-test-value="ftpServerSecure">{{@controller.secureText}}</dd>
          <dt>{{t "infra.partners.ftp-mode.label"}}</dt>
          <dd data-test-value="ftpServerMode">{{@controller.modeText}}</dd>
        </dl>
      {{/if}}
    </div></div>
  </div>
</template>
