import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import logo from '../images/logo.svg?url';
import autofocus from '../modifiers/autofocus';

<template>
  <div class="pm-login">
    <form class="pm-login-form {{if @controller.failed 'has-error'}}" data-test-login-form {{on "submit" @controller.submit}}>
      <div class="text-center">
        {{! template-lint-disable require-valid-alt-text }}
        <img src={{logo}} alt="logo plovo" class="pm-login-logo" />
        <h2>{{t "plovo-manager.title"}}</h2>
      </div>
      <fieldset>
        <div class="form-group">
          <input
            type="text"
            class="form-control"
            name="login"
            aria-label={{t "username.placeholder"}}
            autocomplete="username"
            placeholder={{t "username.placeholder"}}
            value={{@controller.login}}
            data-test-login-input
            {{on "input" @controller.setLogin}}
            {{autofocus}}
          />
        </div>
        <div class="form-group">
          <input
            type="password"
            class="form-control"
            name="password"
            aria-label={{t "password.placeholder"}}
            autocomplete="current-password"
            placeholder={{t "password.placeholder"}}
            value={{@controller.password}}
            data-test-password-input
            {{on "input" @controller.setPassword}}
          />
        </div>
        {{#if @controller.failed}}
          <p class="help-block" data-test-login-error>{{t "error.login"}}</p>
        {{/if}}
      </fieldset>
      <button type="submit" class="btn btn-primary btn-block" data-test-login-submit>{{t "button.login"}}</button>
    </form>
  </div>
</template>
