import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { service } from '@ember/service';
import { t } from 'ember-intl';
import StatusLabel from './status-label';
import TransferActions from './transfer-actions';
import date from '../helpers/date';
import speed from '../helpers/speed';

const RESTART = ['restart'];

// The hops of one flow (its transfers in error or done, oldest first), in
// a row under the flow's row.
export default class FlowTransferDetails extends Component {
  @service store;
  @tracked hops = [];
  @tracked loading = true;
  @tracked failed = false;

  constructor(owner, args) {
    super(owner, args);
    this.load();
  }

  async load() {
    try {
      const rows = await this.store.query('transferlog', {
        flow_log_id: this.args.flowlog.id,
        sort_by: 'starttime',
        order: 'asc',
        status: '[4,6]',
      });
      if (this.isDestroying) return;
      this.hops = [...rows];
    } catch {
      if (this.isDestroying) return;
      this.failed = true;
    } finally {
      if (!this.isDestroying) this.loading = false;
    }
  }

  <template>
    <table class="table table-condensed pm-hops" data-test-hops>
      <thead>
        <tr>
          <th>{{t "monitoring.history.status.header"}}</th>
          <th>{{t "monitoring.history.origin.header"}}</th>
          <th>{{t "monitoring.history.destination.header"}}</th>
          <th>{{t "monitoring.history.rule.header"}}</th>
          <th>{{t "monitoring.history.start.header"}}</th>
          <th>{{t "monitoring.history.end.header"}}</th>
          <th>{{t "monitoring.history.speed.header"}}</th>
          <th></th>
        </tr>
      </thead>
      <tbody>
        {{#if this.loading}}
          <tr><td colspan="8">{{t "monitoring.active.loading.in-progress"}}</td></tr>
        {{else if this.failed}}
          <tr><td colspan="8">{{t "monitoring.active.loading.error"}}</td></tr>
        {{else}}
          {{#each this.hops as |h|}}
            <tr data-test-hop={{h.id}}>
              <td><StatusLabel @status={{h.status}} @title={{h.status_info}} /></td>
              <td>{{h.originHostid}}</td>
              <td>{{h.destinationHostid}}</td>
              <td>{{h.rulename}}</td>
              <td>{{date h.starttime}}</td>
              <td>{{date h.endtime}}</td>
              <td>{{speed h.speed}}</td>
              <td><TransferActions @record={{h}} @only={{RESTART}} @restartTitle="Reprendre" /></td>
            </tr>
          {{else}}
            <tr><td colspan="8" data-test-no-hops>Aucun transfert relatif à ce flux...</td></tr>
          {{/each}}
        {{/if}}
      </tbody>
    </table>
  </template>
}
