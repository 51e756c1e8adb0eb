import Component from '@glimmer/component';
import { service } from '@ember/service';
import BsModal from './bs-modal';

// The dialogs opened by the modal service's confirm and alert.
export default class ModalHost extends Component {
  @service modal;

  <template>
    {{#each this.modal.dialogs key="id" as |dialog|}}
      <BsModal
        @name={{dialog.name}}
        @title={{dialog.title}}
        @body={{dialog.body}}
        @data={{dialog.data}}
        @footerButtons={{dialog.buttons}}
        @manual={{true}}
        @onClosed={{dialog.closed}}
        id={{dialog.id}}
      />
    {{/each}}
  </template>
}
