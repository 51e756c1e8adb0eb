import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { guidFor } from '@ember/object/internals';
import { t } from 'ember-intl';
import OtfEditor from '../otf-editor';
import SelectOptions from '../select-options';
import InputNumber from '../input-number';
import ActionMenu, { MenuEntry } from './action-menu';
import { eq } from '../../utils/template';
import { MODES } from '../../utils/template-draft';
import '../../styles/template-editor.css';

// The template editor of the new and the edit screens (@controller): the
// name, the tree of rules (40 %), one detail form per rule (60 %), the
// buttons. Names and conditions are written as text.

const fieldId = (node, field) => `tpl-${guidFor(node)}-${field}`;
const setText = (node, key) => (event) => {
  node[key] = event.target.value;
};
const setValue = (node, key) => (value) => {
  node[key] = value;
};
const setBase = (rule) => (base) => rule.setMode({ base });
const setBox = (rule, key) => (event) => rule.setMode({ [key]: event.target.checked });
const clicked = (handler, node) => (event) => {
  event.preventDefault();
  handler(node);
};

const Toggle = <template>
  <button type="button" class="btn btn-link btn-xs pm-tpl-toggle" aria-expanded={{if @node.expanded "true" "false"}} data-test-node-toggle {{on "click" (clicked @controller.toggle @node)}}>
    <i class="glyphicon {{if @node.expanded 'glyphicon-minus' 'glyphicon-plus'}}"></i>
  </button>
</template>;

const NodeName = <template>
  <a href="#" class="pm-tpl-node-name" data-test-node-name {{on "click" (clicked @controller.focus @node)}}>{{yield}}</a>
</template>;

const Node = <template>
  <div class="pm-tpl-node {{if (eq @controller.draft.focused @node) 'pm-focused'}}" id={{@controller.nodeId @node}} data-test-node={{@node.kind}}>
    {{yield}}
  </div>
</template>;

const Tree = <template>
  {{#let @controller.draft as |draft|}}
    <div class="pm-tpl-tree" data-test-tree>
      <div class="pm-tpl-node">
        <strong>{{t "admin.templates.rules.label"}}</strong>
        <ActionMenu @label={{t "admin.templates.rules.label"}} data-test-rules-menu>
          <MenuEntry @onClick={{@controller.addRule}} data-test-add-rule>{{t "admin.templates.action.add-rule"}}</MenuEntry>
        </ActionMenu>
      </div>
      <ul class="pm-tpl-nodes">
        {{#each draft.rules as |rule|}}
          <li data-test-rule-node>
            <Node @controller={{@controller}} @node={{rule}}>
              <Toggle @controller={{@controller}} @node={{rule}} />
              <NodeName @controller={{@controller}} @node={{rule}}>{{rule.name}}</NodeName>
              <ActionMenu @label={{rule.name}} data-test-rule-menu>
                <MenuEntry @onClick={{fn @controller.moveRule rule "up"}} data-test-move-up>{{t "admin.templates.action.move-up"}}</MenuEntry>
                <MenuEntry @onClick={{fn @controller.moveRule rule "down"}} data-test-move-down>{{t "admin.templates.action.move-down"}}</MenuEntry>
                <MenuEntry @onClick={{fn @controller.deleteRule rule}} data-test-delete>{{t "admin.templates.action.delete-rule"}}</MenuEntry>
              </ActionMenu>
            </Node>
            {{#if rule.expanded}}
              <ul class="pm-tpl-nodes">
                {{#each rule.sides as |side|}}
                  <li data-test-side-node={{side.name}}>
                    <Node @controller={{@controller}} @node={{side}}>
                      <Toggle @controller={{@controller}} @node={{side}} />
                      <NodeName @controller={{@controller}} @node={{side}}>{{side.name}}</NodeName>
                    </Node>
                    {{#if side.expanded}}
                      <ul class="pm-tpl-nodes">
                        {{#each side.phases as |phase|}}
                          <li data-test-phase-node={{phase.name}}>
                            <Node @controller={{@controller}} @node={{phase}}>
                              <Toggle @controller={{@controller}} @node={{phase}} />
                              <NodeName @controller={{@controller}} @node={{phase}}>{{phase.name}}</NodeName>
                              <ActionMenu @label={{phase.name}} data-test-phase-menu>
                                <MenuEntry @onClick={{fn @controller.addTask phase}} data-test-add-task>{{t "admin.templates.action.add-task"}}</MenuEntry>
                              </ActionMenu>
                            </Node>
                            {{#if phase.expanded}}
                              <ul class="pm-tpl-nodes">
                                {{#each phase.tasks as |task|}}
                                  <li data-test-task-node>
                                    <Node @controller={{@controller}} @node={{task}}>
                                      <span class="pm-tpl-leaf"></span>
                                      <NodeName @controller={{@controller}} @node={{task}}>{{task.type}}</NodeName>
                                      <ActionMenu @label={{task.type}} data-test-task-menu>
                                        <MenuEntry @onClick={{fn @controller.moveTask phase task "up"}} data-test-move-up>{{t "admin.templates.action.move-up"}}</MenuEntry>
                                        <MenuEntry @onClick={{fn @controller.moveTask phase task "down"}} data-test-move-down>{{t "admin.templates.action.move-down"}}</MenuEntry>
                                        <MenuEntry @onClick={{fn @controller.deleteTask phase task}} data-test-delete>{{t "admin.templates.action.delete-task"}}</MenuEntry>
                                      </ActionMenu>
                                    </Node>
                                  </li>
                                {{/each}}
                              </ul>
                            {{/if}}
                          </li>
                        {{/each}}
                      </ul>
                    {{/if}}
                  </li>
                {{/each}}
              </ul>
            {{/if}}
          </li>
        {{/each}}
      </ul>
    </div>
  {{/let}}
</template>;

const TaskForm = <template>
  <div class="pm-tpl-task {{if (eq @controller.draft.focused @task) 'pm-focused'}}" id={{@controller.detailId @task}} data-test-task-form {{on "focusin" (fn @controller.focusDetail @task)}}>
    <div class="form-group form-group-sm">
      <label class="col-sm-3 control-label" for={{fieldId @task "type"}}>Type :</label>
      <div class="col-sm-9"><SelectOptions id={{fieldId @task "type"}} class="input-sm" @content={{@controller.taskTypes}} @value={{@task.type}} @onChange={{setValue @task "type"}} data-test-task-type /></div>
    </div>
    <div class="form-group form-group-sm">
      <label class="col-sm-3 control-label" for={{fieldId @task "path"}}>Path :</label>
      <div class="col-sm-9"><input id={{fieldId @task "path"}} type="text" class="form-control" value={{@task.path}} data-test-task-path {{on "input" (setText @task "path")}} /></div>
    </div>
    <div class="form-group form-group-sm">
      <label class="col-sm-3 control-label" for={{fieldId @task "delay"}}>Delay :</label>
      <div class="col-sm-9"><InputNumber id={{fieldId @task "delay"}} @step="1" @numericValue={{@task.delay}} @onNumericChange={{setValue @task "delay"}} data-test-task-delay /></div>
    </div>
    <div class="form-group form-group-sm">
      <label class="col-sm-3 control-label" for={{fieldId @task "when"}}>When :</label>
      <div class="col-sm-9"><input id={{fieldId @task "when"}} type="text" class="form-control" value={{@task.when}} data-test-task-when {{on "input" (setText @task "when")}} /></div>
    </div>
  </div>
</template>;

const RuleForm = <template>
  {{#let @rule as |rule|}}
    <fieldset class="pm-tpl-rule {{if (eq @controller.draft.focused rule) 'pm-focused'}}" id={{@controller.detailId rule}} data-test-rule-form {{on "focusin" (fn @controller.focusDetail rule)}}>
      <div class="form-group">
        <label class="col-sm-3 control-label" for={{fieldId rule "name"}}>Name :</label>
        <div class="col-sm-9"><input id={{fieldId rule "name"}} type="text" class="form-control" value={{rule.name}} data-test-rule-name {{on "input" (setText rule "name")}} /></div>
      </div>
      <div class="form-group pm-tpl-mode">
        <label class="col-sm-3 control-label" for={{fieldId rule "mode"}}>Mode :</label>
        <div class="col-sm-9 form-inline">
          <SelectOptions id={{fieldId rule "mode"}} @content={{MODES}} @value={{rule.parts.base}} @onChange={{setBase rule}} data-test-rule-mode />
          <label class="checkbox-inline">
            <input type="checkbox" checked={{rule.parts.md5}} data-test-rule-md5 {{on "change" (setBox rule "md5")}} />
            md5
          </label>
          <label class="checkbox-inline">
            <input type="checkbox" checked={{rule.parts.through}} data-test-rule-through {{on "change" (setBox rule "through")}} />
            through
          </label>
        </div>
      </div>
      <div class="form-group">
        <label class="col-sm-3 control-label" for={{fieldId rule "when"}}>When :</label>
        <div class="col-sm-9"><input id={{fieldId rule "when"}} type="text" class="form-control" value={{rule.when}} data-test-rule-when {{on "input" (setText rule "when")}} /></div>
      </div>
      <div class="pm-tpl-title">Tasks :</div>
      {{#each rule.sides as |side|}}
        <div class="pm-tpl-side {{if (eq @controller.draft.focused side) 'pm-focused'}}" id={{@controller.detailId side}} data-test-side-form={{side.name}} {{on "focusin" (fn @controller.focusDetail side)}}>
          <div class="pm-tpl-title">{{side.name}} :</div>
          {{#each side.phases as |phase|}}
            <div class="pm-tpl-phase {{if (eq @controller.draft.focused phase) 'pm-focused'}}" id={{@controller.detailId phase}} data-test-phase-form={{phase.name}} {{on "focusin" (fn @controller.focusDetail phase)}}>
              <div class="pm-tpl-title">{{phase.name}} :</div>
              {{#each phase.tasks as |task|}}
                <TaskForm @controller={{@controller}} @task={{task}} />
              {{/each}}
            </div>
          {{/each}}
        </div>
      {{/each}}
    </fieldset>
  {{/let}}
</template>;

<template>
  <div class="pm-tpl-editor" data-test-template-editor>
    <OtfEditor @initValue={{@controller.model.name}} @onChange={{@controller.rename}} @label={{t "admin.templates.name.header"}} />
    <form {{on "submit" @controller.save}} data-test-template-form>
      <div class="pm-tpl-columns">
        <Tree @controller={{@controller}} />
        <div class="pm-tpl-details form-horizontal" data-test-details>
          {{#each @controller.draft.rules as |rule|}}
            <RuleForm @controller={{@controller}} @rule={{rule}} />
          {{/each}}
        </div>
      </div>
      <div class="pm-tpl-buttons">
        <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
        <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </form>
  </div>
</template>
