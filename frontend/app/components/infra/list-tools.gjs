import { on } from '@ember/modifier';
import { t } from 'ember-intl';

// Above a list: the screen's buttons (block) and the filter box, whose
// button empties the filter (a cross while text is typed, else a magnifier).
const changed = (list) => (event) => list.setFilter(event.target.value);
const clear = (list) => () => list.clearFilter();

<template>
  <div class="row pm-list-tools">
    <div class="col-sm-6">{{yield}}</div>
    <div class="col-sm-6">
      <div class="form-inline pull-right">
        <label for="list-filter">{{t "filter.label"}}</label>
        <div class="input-group">
          <input type="text" class="form-control" id="list-filter" placeholder={{@placeholder}} value={{@list.filter}} data-test-filter {{on "input" (changed @list)}} />
          <span class="input-group-btn">
            <button type="button" class="btn btn-default" data-test-filter-clear {{on "click" (clear @list)}}>
              <i class="glyphicon {{if @list.filter 'glyphicon-remove' 'glyphicon-search'}}"></i>
            </button>
          </span>
        </div>
      </div>
    </div>
  </div>
</template>
