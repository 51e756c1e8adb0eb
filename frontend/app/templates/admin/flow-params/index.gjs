import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import prettify from '../../../helpers/prettify';

const isFirst = (index) => index === 0;
const isLast = (index, rows) => index === rows.length - 1;

<template>
  <div class="pm-list" data-test-flow-param-list>
    <p>
      <LinkTo @route="admin.flow_params.new" class="btn btn-primary" data-test-add>
        <i class="glyphicon glyphicon-plus"></i>
        {{t "button.add"}}
      </LinkTo>
    </p>
    <table class="table table-striped table-hover pm-table">
      <thead>
        <tr>
          <th>{{t "admin.flow-parameters.name.header"}}</th>
          <th>{{t "admin.flow-parameters.label.header"}}</th>
          <th>{{t "admin.flow-parameters.type.header"}}</th>
          <th>{{t "admin.flow-parameters.default.header"}}</th>
          <th>{{t "admin.flow-parameters.mandatory.header"}}</th>
          <th>{{t "admin.flow-parameters.active.header"}}</th>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#each @controller.rows as |param index|}}
          <tr data-test-flow-param-row={{param.name}}>
            <td data-test-cell="name">{{param.name}}</td>
            <td data-test-cell="label">{{param.label}}</td>
            <td data-test-cell="type">{{prettify "fr" param.type}}</td>
            <td data-test-cell="default">{{param.defaultValue}}</td>
            <td data-test-cell="mandatory"><i class="glyphicon {{if param.mandatory 'glyphicon-check' 'glyphicon-unchecked'}}"></i></td>
            <td data-test-cell="enabled"><i class="glyphicon {{if param.enabled 'glyphicon-check' 'glyphicon-unchecked'}}"></i></td>
            <td class="pm-row-buttons">
              <button type="button" class="btn btn-default btn-xs" disabled={{isFirst index}} data-test-move-up {{on "click" (fn @controller.move param "up")}}>
                <i class="glyphicon glyphicon-arrow-up"></i>
              </button>
              <button type="button" class="btn btn-default btn-xs" disabled={{isLast index @controller.rows}} data-test-move-down {{on "click" (fn @controller.move param "down")}}>
                <i class="glyphicon glyphicon-arrow-down"></i>
              </button>
              <LinkTo @route="admin.flow_params.edit" @model={{param.id}} class="btn btn-default btn-xs" title={{t "button.edit"}} data-test-edit>
                <i class="glyphicon glyphicon-pencil"></i>
              </LinkTo>
              <button type="button" class="btn btn-danger btn-xs" title={{t "button.delete"}} data-test-delete {{on "click" (fn @controller.delete param)}}>
                <i class="glyphicon glyphicon-trash"></i>
              </button>
            </td>
          </tr>
        {{else}}
          <tr data-test-no-parameters><td colspan="7">{{t "admin.flow-parameters.no-parameters"}}</td></tr>
        {{/each}}
      </tbody>
    </table>
  </div>
</template>
