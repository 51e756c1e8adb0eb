import Component from '@glimmer/component';
import { service } from '@ember/service';
import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';

// A sidebar: @entries [{route, label (a key), icon, pm (product icon), right
// [action, target]}], each shown when the user holds its right.
export default class SidebarMenu extends Component {
  @service currentUser;

  get entries() {
    return (this.args.entries || []).filter(
      (e) => !e.right || this.currentUser.hasRight(e.right[0], e.right[1]),
    );
  }

  <template>
    <ul class="nav nav-pills nav-stacked pm-sidebar-menu" data-test-sidebar-menu>
      {{#each this.entries as |entry|}}
        <li>
          <LinkTo @route={{entry.route}} data-test-sidebar-entry={{entry.route}}>
            {{#if entry.pm}}
              <i class="pmicon pmicon-{{entry.pm}}"></i>
            {{else if entry.icon}}
              <i class="glyphicon glyphicon-{{entry.icon}}"></i>
            {{/if}}
            {{t entry.label}}
          </LinkTo>
        </li>
      {{/each}}
    </ul>
  </template>
}
