import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { on } from '@ember/modifier';

// A Bootstrap alert box; with @dismissable a "×" removes it (and calls
// @onDismiss).
export default class BsAlert extends Component {
  @tracked dismissed = false;

  get level() {
    return this.args.level || 'info';
  }

  dismiss = () => {
    this.dismissed = true;
    this.args.onDismiss?.();
  };

  <template>
    {{#unless this.dismissed}}
      <div class="alert alert-{{this.level}} {{if @dismissable 'alert-dismissible'}}" role="alert" ...attributes>
        {{#if @dismissable}}
          <button type="button" class="close" aria-label="Close" {{on "click" this.dismiss}}>
            <span aria-hidden="true">×</span>
          </button>
        {{/if}}
        {{yield}}
      </div>
    {{/unless}}
  </template>
}
