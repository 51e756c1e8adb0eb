import Component from '@glimmer/component';
import { service } from '@ember/service';
import { modifier } from 'ember-modifier';
import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import jQuery from '../vendor/jquery-global';

// A Bootstrap modal dialog. It registers under @name with the modal service
// while on the page (show, hide, toggle by name). @body is a component
// rendered with @data (else the block is the body); each of
// @footerButtons {title, clicked (a function), dismiss ("modal" closes),
// style} is a button. @manual dialogs (the service's confirm and alert) are
// shown at once and call @onClosed when they close.
export default class BsModal extends Component {
  @service modal;
  element = null;

  setup = modifier((element) => {
    if (!this.args.name) {
      throw new Error(`Modal name is required for modal view ${element.id}`);
    }
    this.element = element;
    const $el = jQuery(element);
    $el.modal({ show: false, backdrop: this.args.backdrop === false ? false : true, keyboard: true });
    const onHidden = () => this.args.onClosed?.();
    $el.on('hidden.bs.modal', onHidden);
    this.modal.add(this.args.name, this);
    if (this.args.manual || this.args.open) $el.modal('show');
    return () => {
      $el.off('hidden.bs.modal', onHidden);
      if (element.classList.contains('in')) {
        $el.modal('hide');
      }
      jQuery('.modal-backdrop').remove();
      document.body.classList.remove('modal-open');
      if (this.modal.registry.get(this.args.name) === this) this.modal.remove(this.args.name);
    };
  });

  show() {
    if (this.element) jQuery(this.element).modal('show');
  }

  hide() {
    if (this.element) jQuery(this.element).modal('hide');
  }

  toggle() {
    if (this.element) jQuery(this.element).modal('toggle');
  }

  clicked = (button) => {
    button.clicked?.();
    if (button.dismiss === 'modal') this.hide();
  };

  <template>
    <div class="modal" tabindex="-1" role="dialog" data-test-modal={{@name}} {{this.setup}} ...attributes>
      <div class="modal-dialog" role="document">
        <div class="modal-content">
          <div class="modal-header">
            <button type="button" class="close" data-dismiss="modal" aria-label="Close"><span aria-hidden="true">×</span></button>
            <h4 class="modal-title">
              {{#if @titleIconClasses}}<i class={{@titleIconClasses}}></i>{{/if}}
              {{@title}}
            </h4>
          </div>
          <div class="modal-body">
            {{#if @body}}
              <@body @data={{@data}} />
            {{else}}
              {{yield}}
            {{/if}}
          </div>
          {{#if @footerButtons.length}}
            <div class="modal-footer">
              {{#each @footerButtons as |entry|}}
                <button type="button" class="btn btn-{{if entry.style entry.style 'default'}}" data-test-modal-button {{on "click" (fn this.clicked entry)}}>{{entry.title}}</button>
              {{/each}}
            </div>
          {{/if}}
        </div>
      </div>
    </div>
  </template>
}
