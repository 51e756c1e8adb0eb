import { LinkTo } from '@ember/routing';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';

<template>
  <div class="row">
    <div class="col-sm-3" data-test-group-list>
      <button
        type="button"
        class="btn btn-primary btn-block"
        data-test-add-group
        {{on "click" @controller.add}}
      >
        <i class="glyphicon glyphicon-plus"></i>
        {{t "admin.groups.new.button"}}
      </button>
      <div class="list-group pm-group-list">
        {{#each @controller.groups as |group|}}
          <LinkTo
            @route="admin.groups.edit"
            @model={{group.id}}
            class="list-group-item pm-ellipsis"
            title={{group.name}}
            data-test-group={{group.id}}
          >{{group.name}}</LinkTo>
        {{/each}}
      </div>
    </div>
    <div class="col-sm-9">
      {{outlet}}
    </div>
  </div>
</template>
