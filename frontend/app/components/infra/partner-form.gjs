import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField from '../form-field';
import TextInput from './text-input';
import TextArea from './text-area';
import SelectOptions from '../select-options';
import PasswordInput from './password-input';
import PortInput from './port-input';
import AutoComplete from '../auto-complete';
import FileLoader from '../file-loader';

// The partner form of the new and the edit screens (@controller): the
// general block, then the chosen type's block of technical fields.
const eq = (a, b) => a === b;
const or = (...args) => args.some(Boolean);
const not = (v) => !v;
const checked = (onChange) => (event) => onChange(event.target.checked);

const Q37_PORTS = [
  { key: 'portQ37', label: 'infra.partners.q37.q37-port.label' },
  { key: 'portQ37Ssl', label: 'infra.partners.q37.ssl-port.label' },
  { key: 'portQ37Monitoring', label: 'infra.partners.q37.monitoring-port.label' },
  { key: 'portQ37Admin', label: 'infra.partners.q37.admin-port.label' },
  { key: 'portQ37Rest', label: 'infra.partners.q37.rest-port.label' },
];
const GWFTP_PORTS = [
  { key: 'portGwftp', label: 'infra.partners.gwftp-port.label' },
  { key: 'portGwftpMonitoring', label: 'infra.partners.gwftp-monitoring-port.label' },
  { key: 'portGwftpAdmin', label: 'infra.partners.gwftp-admin-port.label' },
  { key: 'portGwftpPassiveMin', label: 'infra.partners.gwftp-passive-min-port.label' },
  { key: 'portGwftpPassiveMax', label: 'infra.partners.gwftp-passive-max-port.label' },
];
const get = (record, key) => record?.[key];

const Ports = <template>
  {{#each @ports as |port|}}
    <FormField @name={{port.key}} @label={{t port.label}} @required={{true}} @errors={{@partner.errors}} as |id|>
      <PortInput @id={{id}} @value={{get @partner port.key}} @onChange={{fn @controller.setNumber port.key}} />
    </FormField>
  {{/each}}
</template>;

const Roles = <template>
  <FormField @name="role" @label={{t "infra.partners.role.label"}} @errors={{@partner.errors}}>
    <label class="checkbox-inline">
      <input type="checkbox" checked={{@partner.isClient}} disabled={{@locked}} data-test-role="client" {{on "change" (checked (fn @controller.set "isClient"))}} />
      {{t "infra.partners.role.client"}}
    </label>
    <label class="checkbox-inline">
      <input type="checkbox" checked={{@partner.isServer}} disabled={{@locked}} data-test-role="server" {{on "change" (checked (fn @controller.set "isServer"))}} />
      {{t "infra.partners.role.server"}}
    </label>
  </FormField>
</template>;

const HostId = <template>
  <FormField @name={{@name}} @label={{@label}} @required={{true}} @errors={{@partner.errors}} as |id|>
    <TextInput @id={{id}} @value={{get @partner @name}} @required={{true}} @pattern={{@controller.hostidPattern}} @onChange={{fn @controller.set @name}} />
  </FormField>
</template>;

<template>
  <form class="form-horizontal" data-test-partner-form {{on "submit" @controller.save}}>
    <fieldset>
      <legend>{{t "infra.partners.groups.general-informations"}}</legend>
      <FormField @name="type" @label={{t "infra.partners.type.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.typeChoices}} @value={{@controller.type}} @prompt={{t "infra.partners.type.placeholder"}} @required={{true}} @onChange={{@controller.setType}} />
      </FormField>
      <FormField @name="isExternal" @label={{t "infra.partners.isExternal.label"}} @errors={{@controller.partner.errors}} as |id|>
        <div class="checkbox"><input type="checkbox" id={{id}} checked={{@controller.partner.isExternal}} {{on "change" (checked (fn @controller.set "isExternal"))}} /></div>
      </FormField>
      <FormField @name="site" @label={{t "infra.partners.site.label"}} @errors={{@controller.partner.errors}} as |id|>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.siteChoices}} @value={{@controller.relatedId "site"}} @prompt={{t "infra.partners.site.placeholder"}} @onChange={{fn @controller.setRelated "site" "site"}} />
      </FormField>
      <FormField @name="app" @label={{t "infra.partners.application.label"}} @errors={{@controller.partner.errors}} as |id|>
        <AutoComplete @id={{id}} @uri="/ajax/partners/apps?q=%QUERY" @strict={{false}} @value={{@controller.partner.additionalData.appName}} @update={{fn @controller.setData "appName"}} />
      </FormField>
      <FormField @name="env" @label={{t "infra.partners.environment.label"}} @errors={{@controller.partner.errors}} as |id|>
        <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.envs}} @value={{@controller.partner.additionalData.env}} @prompt={{t "infra.partners.environment.placeholder"}} @onChange={{fn @controller.setData "env"}} />
      </FormField>
      <FormField @name="description" @label={{t "infra.partners.description.label"}} @errors={{@controller.partner.errors}} as |id|>
        <TextArea @id={{id}} @value={{@controller.partner.description}} @onChange={{fn @controller.set "description"}} />
      </FormField>
    </fieldset>

    {{#if @controller.type}}
      <fieldset data-test-block={{@controller.type}}>
        <legend>{{t "infra.partners.groups.technical-informations"}}</legend>
        {{#if (or (eq @controller.type "q37") @controller.rolesLocked)}}
          <Roles @controller={{@controller}} @partner={{@controller.partner}} @locked={{@controller.rolesLocked}} />
          <HostId @controller={{@controller}} @partner={{@controller.partner}} @name="hostid" @label={{t "infra.partners.id.label"}} />
          <HostId @controller={{@controller}} @partner={{@controller.partner}} @name="hostidssl" @label={{t "infra.partners.id-ssl.label"}} />
          <FormField @name="ip" @label={{t "infra.partners.ip.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <TextInput @id={{id}} @value={{@controller.partner.ip}} @required={{true}} @onChange={{fn @controller.set "ip"}} />
          </FormField>
          {{#if @controller.isNew}}
            <FormField @name="password" @label={{t "infra.partners.password.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <PasswordInput @id={{id}} @value={{@controller.partner.password}} @required={{true}} @canGenerate={{true}} @onChange={{fn @controller.set "password"}} />
            </FormField>
          {{/if}}
          <FormField @name="host" @label={{t "infra.partners.host.label"}} @errors={{@controller.partner.errors}} as |id|>
            <TextInput @id={{id}} @value={{@controller.partner.additionalData.hostName}} @onChange={{fn @controller.setData "hostName"}} />
          </FormField>
          {{#if @controller.showQ37Ports}}
            <Ports @controller={{@controller}} @partner={{@controller.partner}} @ports={{Q37_PORTS}} />
          {{/if}}
        {{/if}}

        {{#if (eq @controller.type "gwftp")}}
          <Ports @controller={{@controller}} @partner={{@controller.partner}} @ports={{GWFTP_PORTS}} />
        {{/if}}

        {{#if (eq @controller.type "gwsftp")}}
          <FormField @name="gwsftpPort" @label={{t "infra.partners.sftp.port.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <PortInput @id={{id}} @value={{@controller.partner.gwsftpPort}} @onChange={{fn @controller.setNumber "gwsftpPort"}} />
          </FormField>
          <FormField @name="public-key" @label={{t "infra.partners.sftp.public-key.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <FileLoader id={{id}} @accept="application/x-pem-file" @required={{not @controller.partner.gwsftpPublicKey}} @update={{fn @controller.set "gwsftpPublicKey"}} />
          </FormField>
          <FormField @name="private-key" @label={{t "infra.partners.sftp.private-key.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <FileLoader id={{id}} @accept="application/x-pem-file" @required={{@controller.isNew}} @update={{fn @controller.set "gwsftpPrivateKey"}} />
          </FormField>
        {{/if}}

        {{#if (eq @controller.type "ftp")}}
          <FormField @name="gwftp" @label={{t "infra.partners.ftp-linked-gateway.label"}} @errors={{@controller.partner.errors}} as |id|>
            <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.gwftpChoices}} @value={{@controller.relatedId "gwftp"}} @prompt={{t "infra.partners.ftp-linked-gateway.placeholder"}} @onChange={{fn @controller.setRelated "gwftp" "partner"}} />
          </FormField>
          <HostId @controller={{@controller}} @partner={{@controller.partner}} @name="hostid" @label={{t "infra.partners.ftp-internal-id.label"}} />
          <h4>{{t "infra.partners.groups.ftp-client-parameters"}}</h4>
          <FormField @name="is_client" @label={{t "infra.partners.ftp-active.label"}} @errors={{@controller.partner.errors}} as |id|>
            <div class="checkbox"><input type="checkbox" id={{id}} checked={{@controller.partner.isClient}} {{on "change" (checked (fn @controller.set "isClient"))}} /></div>
          </FormField>
          {{#if @controller.partner.isClient}}
            <FormField @name="ftp_client_username" @label={{t "infra.partners.ftp-username.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <TextInput @id={{id}} @value={{@controller.partner.ftpClientUsername}} @required={{true}} @onChange={{fn @controller.set "ftpClientUsername"}} />
            </FormField>
            <FormField @name="ftp_client_password" @label={{t "infra.partners.ftp-password.label"}} @required={{@controller.isNew}} @errors={{@controller.partner.errors}} as |id|>
              <PasswordInput @id={{id}} @value={{@controller.partner.ftpClientPassword}} @required={{@controller.isNew}} @canGenerate={{true}} @onChange={{fn @controller.set "ftpClientPassword"}} />
            </FormField>
          {{/if}}
          <h4>{{t "infra.partners.groups.ftp-server-parameters"}}</h4>
          <FormField @name="is_server" @label={{t "infra.partners.ftp-active.label"}} @errors={{@controller.partner.errors}} as |id|>
            <div class="checkbox"><input type="checkbox" id={{id}} checked={{@controller.partner.isServer}} {{on "change" (checked (fn @controller.set "isServer"))}} /></div>
          </FormField>
          {{#if @controller.partner.isServer}}
            <FormField @name="ip" @label={{t "infra.partners.ftp-ip.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <TextInput @id={{id}} @value={{@controller.partner.ip}} @required={{true}} @onChange={{fn @controller.set "ip"}} />
            </FormField>
            <FormField @name="ftp_server_port" @label={{t "infra.partners.ftp-port.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <PortInput @id={{id}} @value={{@controller.partner.ftpServerPort}} @onChange={{fn @controller.setNumber "ftpServerPort"}} />
            </FormField>
            <FormField @name="ftp_server_username" @label={{t "infra.partners.ftp-username.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <TextInput @id={{id}} @value={{@controller.partner.ftpServerUsername}} @required={{true}} @onChange={{fn @controller.set "ftpServerUsername"}} />
            </FormField>
            <FormField @name="ftp_server_password" @label={{t "infra.partners.ftp-password.label"}} @required={{@controller.isNew}} @errors={{@controller.partner.errors}} as |id|>
              <PasswordInput @id={{id}} @value={{@controller.partner.ftpServerPassword}} @required={{@controller.isNew}} @onChange={{fn @controller.set "ftpServerPassword"}} />
            </FormField>
            <FormField @name="ftp_server_directory" @label={{t "infra.partners.ftp-distant-folder.label"}} @errors={{@controller.partner.errors}} as |id|>
              <TextInput @id={{id}} @value={{@controller.partner.ftpServerDirectory}} @onChange={{fn @controller.set "ftpServerDirectory"}} />
            </FormField>
            <FormField @name="secure" @label={{t "infra.partners.ftp-encryption.label"}} @errors={{@controller.partner.errors}} as |id|>
              <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.secureChoices}} @value={{@controller.partner.ftpServerSecure}} @onChange={{fn @controller.set "ftpServerSecure"}} />
            </FormField>
            <FormField @name="ftp_mode" @label={{t "infra.partners.ftp-mode.label"}} @errors={{@controller.partner.errors}} as |id|>
              <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.modeChoices}} @value={{@controller.partner.ftpServerMode}} @onChange={{fn @controller.set "ftpServerMode"}} />
            </FormField>
          {{/if}}
        {{/if}}

        {{#if (eq @controller.type "sftp")}}
          <FormField @name="gateway" @label={{t "infra.partners.sftp.gateway.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.gwsftpChoices}} @value={{@controller.relatedId "sftpGateway"}} @prompt={{t "infra.partners.sftp.gateway.prompt"}} @required={{true}} @onChange={{fn @controller.setRelated "sftpGateway" "partner"}} />
          </FormField>
          <Roles @controller={{@controller}} @partner={{@controller.partner}} @locked={{false}} />
          <HostId @controller={{@controller}} @partner={{@controller.partner}} @name="hostid" @label={{t "infra.partners.sftp.internal-id.label"}} />
          <FormField @name="sftpUsername" @label={{t "infra.partners.sftp.username.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <TextInput @id={{id}} @value={{@controller.partner.sftpUsername}} @required={{true}} @onChange={{fn @controller.set "sftpUsername"}} />
          </FormField>
          <FormField @name="sftpAuthent" @label={{t "infra.partners.sftp.authent.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
            <SelectOptions id={{id}} @optionValuePath="id" @optionLabelPath="label" @content={{@controller.authentChoices}} @value={{@controller.partner.sftpAuthent}} @required={{true}} @onChange={{fn @controller.set "sftpAuthent"}} />
          </FormField>
          {{#if @controller.sftpWithPassword}}
            <FormField @name="sftpPassword" @label={{t "infra.partners.sftp.password.label"}} @errors={{@controller.partner.errors}} as |id|>
              <PasswordInput @id={{id}} @value={{@controller.partner.sftpPassword}} @onChange={{fn @controller.set "sftpPassword"}} />
            </FormField>
          {{/if}}
          {{#if @controller.sftpWithCertificate}}
            <FormField @name="public-key" @label={{t "infra.partners.sftp.public-key.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <FileLoader id={{id}} @accept="application/x-pem-file" @required={{not @controller.partner.sftpPublicKey}} @update={{fn @controller.set "sftpPublicKey"}} />
            </FormField>
          {{/if}}
          {{#if @controller.partner.isServer}}
            <FormField @name="ip" @label={{t "infra.partners.ip.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <TextInput @id={{id}} @value={{@controller.partner.ip}} @required={{true}} @onChange={{fn @controller.set "ip"}} />
            </FormField>
            <FormField @name="sftpServerPort" @label={{t "infra.partners.sftp.port.label"}} @required={{true}} @errors={{@controller.partner.errors}} as |id|>
              <PortInput @id={{id}} @value={{@controller.partner.sftpServerPort}} @onChange={{fn @controller.setNumber "sftpServerPort"}} />
            </FormField>
          {{/if}}
        {{/if}}
      </fieldset>
    {{/if}}

    <div class="form-group">
      <div class="col-sm-offset-2 col-sm-6">
        <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
        <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
