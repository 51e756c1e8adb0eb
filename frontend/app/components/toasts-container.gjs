import Component from '@glimmer/component';
import { service } from '@ember/service';
import BsAlert from './bs-alert';
import { fn } from '@ember/helper';

// The toaster's notifications, fixed at the top right, newest last.
export default class ToastsContainer extends Component {
  @service toaster;

  <template>
    <div class="pm-toasts" data-test-toasts>
      {{#each this.toaster.toasts as |toast|}}
        <BsAlert
          @level={{toast.level}}
          @dismissable={{toast.dismissable}}
          @onDismiss={{fn this.toaster.remove toast}}
          data-test-toast={{toast.level}}
        >{{toast.msg}}</BsAlert>
      {{/each}}
    </div>
  </template>
}
