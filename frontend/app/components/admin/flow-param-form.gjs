import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import FormText from '../form-text';
import FormNum from '../form-num';
import FormBool from '../form-bool';
import FormChoice from '../form-choice';
import FormField from '../form-field';

// The flow-parameter form of the new and the edit screens (@controller).
<template>
  {{#let @controller.model as |param|}}
    <form class="form-horizontal" data-test-flow-param-form {{on "submit" @controller.save}}>
      <FormText @name="name" @label={{t "admin.flow-parameters.name.label"}} @model={{param}} @errors={{param.errors}} @required={{true}} @pattern="[a-zA-Z][a-zA-Z0-9_]*" />
      <FormText @name="label" @label={{t "admin.flow-parameters.label.label"}} @model={{param}} @errors={{param.errors}} @required={{true}} />
      <FormChoice @name="type" @label={{t "admin.flow-parameters.type.label"}} @model={{param}} @errors={{param.errors}} @required={{true}} @content={{@controller.types}} @optionValuePath="id" @optionLabelPath="label" />
      {{#if @controller.isChoice}}
        <FormField @name="values" @label={{t "admin.flow-parameters.choice-list.label"}} @errors={{param.errors}} @noFeedback={{true}} as |id|>
          <div class="input-group">
            <input
              id={{id}}
              type="text"
              class="form-control"
              value={{@controller.newValue}}
              placeholder={{t "admin.flow-parameters.choice-list.placeholder"}}
              data-test-new-value
              {{on "input" @controller.setNewValue}}
              {{on "keydown" @controller.valueKey}}
            />
            <span class="input-group-btn">
              <button type="button" class="btn btn-default" title={{t "button.add"}} data-test-add-value {{on "click" @controller.addValue}}>
                <i class="glyphicon glyphicon-plus"></i>
              </button>
            </span>
          </div>
          <ul class="list-unstyled pm-choice-values" data-test-values>
            {{#each param.values as |value|}}
              <li data-test-value={{value}}>
                <span data-test-value-text>{{value}}</span>
                <a href="#" title={{t "button.delete"}} data-test-remove-value {{on "click" (fn @controller.removeValue value)}}><i class="glyphicon glyphicon-remove"></i></a>
              </li>
            {{/each}}
          </ul>
        </FormField>
        <FormChoice @name="defaultValue" @label={{t "admin.flow-parameters.default.label"}} @model={{param}} @errors={{param.errors}} @content={{param.values}} @prompt={{t "admin.flow-parameters.default.placeholder"}} />
      {{else if @controller.isNumber}}
        <FormNum @name="defaultValue" @label={{t "admin.flow-parameters.default.label"}} @model={{param}} @errors={{param.errors}} />
      {{else}}
        <FormText @name="defaultValue" @label={{t "admin.flow-parameters.default.label"}} @model={{param}} @errors={{param.errors}} />
      {{/if}}
      <FormBool @name="mandatory" @label={{t "admin.flow-parameters.mandatory.label"}} @model={{param}} @errors={{param.errors}} />
      <FormBool @name="enabled" @label={{t "admin.flow-parameters.visible.label"}} @model={{param}} @errors={{param.errors}} />
      <div class="form-group">
        <div class="col-sm-offset-2 col-sm-6">
          <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
          <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
        </div>
      </div>
    </form>
  {{/let}}
</template>
