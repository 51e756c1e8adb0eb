import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormText from '../form-text';
import FormNum from '../form-num';
import FormPassword from '../form-password';

// The authentication-source form, for a new source and an existing one. The
// reader password is a masked entry that never shows a value: left empty it
// keeps the stored one.
<template>
  <form
    class="form-horizontal"
    novalidate
    data-test-ldap-form
    {{on "submit" @onSave}}
  >
    <FormText
      @model={{@source}}
      @errors={{@source.errors}}
      @name="name"
      @label={{t "admin.auth-sources.form.labels.name"}}
      @required={{true}}
      @maxlength="100"
    />
    <div class="form-group">
      <label class="col-sm-2 control-label" for="field_type">{{t
          "admin.auth-sources.form.labels.types"
        }}</label>
      <div class="col-sm-6">
        <select id="field_type" class="form-control" data-test-type>
          <option value="ldap" selected>{{t
              "admin.auth-sources.form.types.ldap"
            }}</option>
        </select>
      </div>
    </div>
    <fieldset>
      <legend>{{t "admin.auth-sources.form.fieldsets.connection"}}</legend>
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="address"
        @label={{t "admin.auth-sources.form.labels.address"}}
        @required={{true}}
        @maxlength="100"
      />
      <FormNum
        @model={{@source}}
        @errors={{@source.errors}}
        @name="port"
        @min="1"
        @max="65535"
        @label={{t "admin.auth-sources.form.labels.port"}}
        @required={{true}}
      />
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="readUsername"
        @label={{t "admin.auth-sources.form.labels.user"}}
        @maxlength="100"
      />
      <FormPassword
        @model={{@source}}
        @errors={{@source.errors}}
        @name="readPassword"
        @label={{t "admin.auth-sources.form.labels.password"}}
        @maxlength="100"
      />
    </fieldset>
    <fieldset>
      <legend>{{t "admin.auth-sources.form.fieldsets.search"}}</legend>
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="dn"
        @label={{t "admin.auth-sources.form.labels.dn"}}
        @required={{true}}
        @maxlength="100"
      />
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="attributeLogin"
        @label={{t "admin.auth-sources.form.labels.attributeLogin"}}
        @required={{true}}
        @maxlength="100"
      />
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="attributeFirstName"
        @label={{t "admin.auth-sources.form.labels.attributeFirstName"}}
        @required={{true}}
        @maxlength="100"
      />
      <FormText
        @model={{@source}}
        @errors={{@source.errors}}
        @name="attributeLastName"
        @label={{t "admin.auth-sources.form.labels.attributeLastName"}}
        @required={{true}}
        @maxlength="100"
      />
    </fieldset>
    <div class="form-group">
      <div class="col-sm-6 col-sm-offset-2">
        <button type="submit" class="btn btn-primary" data-test-submit>{{t
            "button.save"
          }}</button>
        <button
          type="button"
          class="btn btn-default"
          data-test-cancel
          {{on "click" @onCancel}}
        >{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
