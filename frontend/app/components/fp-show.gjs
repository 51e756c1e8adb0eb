import Component from '@glimmer/component';
import { get } from '@ember/object';

// A flow's parameter values: the enabled parameters in ascending order,
// each as its label and the value held under its name.
export default class FpShow extends Component {
  get rows() {
    const all = this.args.flowParams;
    const list = Array.isArray(all) ? all : typeof all?.toArray === 'function' ? all.toArray() : [...(all ?? [])];
    return list
      .filter((fp) => fp.enabled)
      .sort((a, b) => (a.order ?? 0) - (b.order ?? 0))
      .map((fp) => ({
        name: fp.name,
        label: `${fp.label} :`,
        value: this.args.params ? get(this.args.params, fp.name) : undefined,
      }));
  }

  <template>
    <dl class="dl-horizontal" data-test-fp-show>
      {{#each this.rows as |row|}}
        <dt data-test-fp-label={{row.name}}>{{row.label}}</dt>
        <dd data-test-fp-value={{row.name}}>{{row.value}}</dd>
      {{/each}}
    </dl>
  </template>
}
