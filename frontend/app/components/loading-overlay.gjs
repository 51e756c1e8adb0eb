import Component from '@glimmer/component';
import { service } from '@ember/service';
import { t } from 'ember-intl';
import loader from '../images/ajax-loader.svg?url';

// Covers the page while a screen loads its data.
export default class LoadingOverlay extends Component {
  @service frame;

  <template>
    {{#if this.frame.loading}}
      <div class="pm-loading" data-test-loading>
        <div class="pm-loading-box">
          <img src={{loader}} alt="Chargement en cours..." />
          {{t "loading.label"}}
        </div>
      </div>
    {{/if}}
  </template>
}
