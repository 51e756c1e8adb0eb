import { on } from '@ember/modifier';

// A sorting column header of a list state: a click on the sorted column
// turns its direction round, on another column sorts by it.
const isSorted = (list, property) => list.sort.properties[0] === property;
const sortBy = (list, property) => () => list.sortBy(property);

<template>
  {{! template-lint-disable no-invalid-interactive }}
  <th class="pm-sort-header" data-test-sort={{@property}} {{on "click" (sortBy @list @property)}}>
    {{yield}}
    {{#if (isSorted @list @property)}}
      <i class="glyphicon {{if @list.sort.ascending 'glyphicon-sort-by-attributes' 'glyphicon-sort-by-attributes-alt'}}"></i>
    {{/if}}
  </th>
</template>
