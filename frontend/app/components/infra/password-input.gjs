import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import { genRandomPassword } from '../../utils/password';

// A masked password input; with `@canGenerate` a button at its right
// fills it with a new 15-character password.
const changed = (onChange) => (event) => onChange?.(event.target.value);
const generate = (onChange) => () => onChange?.(genRandomPassword(15));

<template>
  <div class={{if @canGenerate "input-group"}}>
    <input type="password" class="form-control" id={{@id}} name={{@id}} value={{@value}} required={{@required}} autocomplete="new-password" {{on "input" (changed @onChange)}} />
    {{#if @canGenerate}}
      <span class="input-group-btn">
        <button type="button" class="btn btn-default" title={{t "infra.partners.password.generate.text"}} data-test-generate={{@id}} {{on "click" (generate @onChange)}}>
          <i class="pmicon pmicon-key"></i>
          {{t "infra.partners.password.generate.label"}}
        </button>
      </span>
    {{/if}}
  </div>
</template>
