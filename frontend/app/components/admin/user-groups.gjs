import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import AutoComplete from '../auto-complete';

const GROUP_SEARCH = '/api/groups?name=%QUERY';

// The groups part of the user forms: the search adding a group and the table
// of the user's groups with their remove buttons.
<template>
  <fieldset data-test-user-groups>
    <legend>{{t "admin.users.groups.section"}}</legend>
    <div class="form-group">
      <label class="col-sm-2 control-label" for="user-group-search">{{t
          "admin.users.groups.add"
        }}</label>
      <div class="col-sm-6">
        <AutoComplete
          @id="user-group-search"
          @uri={{GROUP_SEARCH}}
          @typeName="groups"
          @display="value.name"
          @placeholder={{@placeholder}}
          @action={{@onAdd}}
          data-test-group-search
        />
      </div>
    </div>
    <div class="form-group">
      <span class="col-sm-2 control-label">{{t
          "admin.users.groups.label"
        }}</span>
      <div class="col-sm-6">
        <table class="table table-condensed" data-test-groups>
          <tbody>
            {{#each @user.groups as |group|}}
              <tr data-test-group={{group.name}}>
                <td>{{group.name}}</td>
                <td class="text-right">
                  <button
                    type="button"
                    class="btn btn-link btn-xs"
                    aria-label={{t "button.delete"}}
                    data-test-remove-group
                    {{on "click" (fn @onRemove group)}}
                  >
                    <i class="glyphicon glyphicon-remove"></i>
                  </button>
                </td>
              </tr>
            {{/each}}
          </tbody>
        </table>
      </div>
    </div>
    {{yield}}
  </fieldset>
</template>
