import Component from '@glimmer/component';
import { tracked } from '@glimmer/tracking';
import { action } from '@ember/object';
import { on } from '@ember/modifier';

// A value shown as a heading that turns into a text field on the pencil;
// the tick hands the typed text to @onChange (the owner writes it into
// @initValue), the cross leaves it as it was.
export default class OtfEditor extends Component {
  @tracked editing = false;
  @tracked draft = '';

  @action
  edit() {
    this.draft = this.args.initValue ?? '';
    this.editing = true;
  }

  @action
  typed(event) {
    this.draft = event.target.value;
  }

  @action
  keyed(event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      this.accept();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.cancel();
    }
  }

  @action
  accept() {
    this.editing = false;
    this.args.onChange?.(this.draft);
  }

  @action
  cancel() {
    this.editing = false;
  }

  <template>
    <div class="otf-editor" data-test-otf-editor>
      {{#if this.editing}}
        <div class="form-inline">
          <input
            type="text"
            class="form-control"
            value={{this.draft}}
            aria-label={{@label}}
            data-test-otf-input
            {{on "input" this.typed}}
            {{on "keydown" this.keyed}}
          />
          <button
            type="button"
            class="btn btn-link"
            title="OK"
            data-test-otf-accept
            {{on "click" this.accept}}
          >
            <i class="glyphicon glyphicon-ok"></i>
          </button>
          <button
            type="button"
            class="btn btn-link"
            title="×"
            data-test-otf-cancel
            {{on "click" this.cancel}}
          >
            <i class="glyphicon glyphicon-remove"></i>
          </button>
        </div>
      {{else}}
        <h3>
          <span data-test-otf-value>{{@initValue}}</span>
          <button
            type="button"
            class="btn btn-link"
            aria-label={{@label}}
            data-test-otf-edit
            {{on "click" this.edit}}
          >
            <i class="glyphicon glyphicon-pencil"></i>
          </button>
        </h3>
      {{/if}}
    </div>
  </template>
}
