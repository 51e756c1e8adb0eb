import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { LinkTo } from '@ember/routing';
import { hash } from '@ember/helper';
import { modifier } from 'ember-modifier';
import { t } from 'ember-intl';
import loader from '../images/ajax-loader.svg?url';
import { fetchLiveList, countStatuses } from '../utils/live-list';
import jQuery from '../vendor/jquery-global';
import '../styles/supervision.css';

// A popover above the element, shown while the pointer is over it.
const hoverPopover = modifier((element, [message]) => {
  const $ = jQuery;
  $(element).popover({
    content: message,
    placement: 'top',
    trigger: 'hover',
    container: 'body',
  });
  return () => $(element).popover('destroy');
});

// What a tile shows: icon (the loading image while asking), host id, site
// and the two counters; the host id is red while transfers are in error.
const ServerFace = <template>
  <div class="pm-server-head {{if @inError 'text-danger'}}" data-test-head>
    {{#if @loading}}
      <img class="pm-server-icon" src={{loader}} alt="" data-test-loading />
    {{else}}
      <i class="pm-server-icon glyphicon glyphicon-hdd"></i>
    {{/if}}
    <strong data-test-hostid>{{@partner.hostid}}</strong><br />
    <span data-test-site>({{@partner.site.name}})</span>
  </div>
  <div class="row pm-server-counters">
    <div class="col-xs-6">
      <small>{{t "monitoring.servers.status.in-progress"}}</small><br />
      <span class="text-success pm-server-count" data-test-in-progress>{{@inProgress}}</span>
    </div>
    <div class="col-xs-6">
      <small>{{t "monitoring.servers.status.in-error"}}</small><br />
      <span class="text-danger pm-server-count" data-test-in-error>{{@inError}}</span>
    </div>
  </div>
</template>;

// One managed server on the state screen: it asks its live list as soon as
// it is shown and counts the transfers in progress and in error. A server
// that cannot be reached shows its failure in a popover and is no link.
export default class ManagerServer extends Component {
  @tracked loading = true;
  @tracked failure = null;
  @tracked inProgress = 0;
  @tracked inError = 0;

  constructor(owner, args) {
    super(owner, args);
    this.load();
  }

  async load() {
    const answer = await fetchLiveList(this.args.partner.id);
    if (this.isDestroying) return;
    if (answer.error !== undefined) {
      this.failure = answer.error;
    } else {
      const counts = countStatuses(answer.transfers);
      this.inProgress = counts.inProgress;
      this.inError = counts.inError;
    }
    this.loading = false;
  }

  get reachable() {
    return !this.loading && this.failure === null;
  }

  <template>
    <div class="col-md-2 col-sm-4 col-xs-6 pm-server" data-test-server={{@partner.hostid}}>
      {{#if this.failure}}
        <div class="thumbnail pm-server-tile pm-server-unreachable" {{hoverPopover this.failure}}>
          <ServerFace @partner={{@partner}} @loading={{false}} @inProgress={{0}} @inError={{0}} />
        </div>
      {{else if this.reachable}}
        <LinkTo
          @route="monitoring.active"
          @query={{hash server=@partner.id}}
          class="thumbnail pm-server-tile"
        >
          <ServerFace
            @partner={{@partner}}
            @loading={{false}}
            @inProgress={{this.inProgress}}
            @inError={{this.inError}}
          />
        </LinkTo>
      {{else}}
        <div class="thumbnail pm-server-tile">
          <ServerFace @partner={{@partner}} @loading={{true}} @inProgress={{0}} @inError={{0}} />
        </div>
      {{/if}}
    </div>
  </template>
}
