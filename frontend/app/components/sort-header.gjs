import Component from '@glimmer/component';
import { on } from '@ember/modifier';

// A column header that sorts its list: a click on the sorted column turns
// the direction round, on another column sorts by it in the same direction.
// Takes @list (a ListState) and @property, or @sort with @onSort(sort).
export default class SortHeader extends Component {
  get sort() {
    return this.args.list ? this.args.list.sort : (this.args.sort ?? { properties: [], ascending: true });
  }

  get sorted() {
    return this.sort.properties?.[0] === this.args.property;
  }

  click = () => {
    const p = this.args.property;
    if (this.args.list) {
      this.args.list.sortBy(p);
      return;
    }
    const ascending = this.sorted ? !this.sort.ascending : this.sort.ascending;
    this.args.onSort?.({ properties: [p], ascending });
  };

  <template>
    {{! template-lint-disable no-invalid-interactive }}
    <th class="pm-sort-header" data-test-sort-header={{@property}} {{on "click" this.click}} ...attributes>
      {{yield}}
      {{#if this.sorted}}
        <i class="glyphicon {{if this.sort.ascending 'glyphicon-sort-by-attributes' 'glyphicon-sort-by-attributes-alt'}}" data-test-sort-icon></i>
      {{/if}}
    </th>
  </template>
}
