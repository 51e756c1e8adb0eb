import Component from '@glimmer/component';
import { action } from '@ember/object';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';

// The related records of a relationship, whether it is loaded synchronously
// (an array) or asynchronously (a promise proxy holding the array).
function related(list) {
  if (!list) return [];
  return typeof list.then === 'function' ? (list.content ?? []) : list;
}

// One right of a group as a small toggle button: on while the group holds the
// right; switching it adds the right to the group's rights or removes it.
export default class RightItem extends Component {
  get isOn() {
    return related(this.args.group?.rights).includes(this.args.right);
  }

  get labelKey() {
    return `admin.groups.rights.rights.${this.args.right?.action}`;
  }

  @action
  async toggle() {
    const rights = await this.args.group.rights;
    const at = rights.indexOf(this.args.right);
    if (at === -1) {
      rights.push(this.args.right);
    } else {
      rights.splice(at, 1);
    }
  }

  <template>
    <label
      class="btn btn-xs right-item
        {{if this.isOn 'btn-primary active' 'btn-default'}}"
      data-test-right-item={{@right.id}}
    >
      <input
        type="checkbox"
        checked={{this.isOn}}
        {{on "change" this.toggle}}
      />
      {{t this.labelKey}}
    </label>
  </template>
}
