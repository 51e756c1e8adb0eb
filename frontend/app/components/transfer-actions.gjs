import Component from '@glimmer/component';
import { service } from '@ember/service';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { t } from 'ember-intl';
import { runTransferAction } from '../utils/transfer-actions';

// The action buttons of one transfer: each shown with its right on
// monitoring, enabled by the record's canBe… flag. @only names the actions
// shown (all four by default); @restartTitle replaces the restart title.
const BUTTONS = [
  { action: 'restart', icon: 'play', flag: 'canBeRestarted' },
  { action: 'stop', icon: 'stop', flag: 'canBeStopped' },
  { action: 'cancel', icon: 'remove', flag: 'canBeCanceled' },
  { action: 'hide', icon: 'eye-close', flag: 'canBeHidden' },
];

export default class TransferActions extends Component {
  @service('current-user') currentUser;
  @service toaster;

  get buttons() {
    const only = this.args.only;
    return BUTTONS.filter(
      (b) => (!only || only.includes(b.action)) && this.currentUser.hasRight(b.action, 'monitoring'),
    ).map((b) => ({
      ...b,
      enabled: Boolean(this.args.record[b.flag]),
      titleKey: `monitoring.history.actions.${b.action}`,
      plainTitle: b.action === 'restart' ? this.args.restartTitle : null,
    }));
  }

  run = async (action, event) => {
    event.stopPropagation();
    const done = await runTransferAction(action, this.args.record, this.toaster);
    if (done) this.args.onDone?.(action, this.args.record);
  };

  <template>
    <div class="btn-group btn-group-xs" role="group">
      {{#each this.buttons as |b|}}
        <button
          type="button"
          class="btn btn-default"
          title={{if b.plainTitle b.plainTitle (t b.titleKey)}}
          disabled={{if b.enabled false true}}
          data-test-action={{b.action}}
          {{on "click" (fn this.run b.action)}}
        ><i class="glyphicon glyphicon-{{b.icon}}"></i></button>
      {{/each}}
    </div>
  </template>
}
