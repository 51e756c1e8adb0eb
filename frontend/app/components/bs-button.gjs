import Component from '@glimmer/component';
import { on } from '@ember/modifier';

// A Bootstrap button: @style (default "default"), @size, @block, @active,
// @type (default "button"), @disabled, @dismiss (data-dismiss) and
// @onClick.
export default class BsButton extends Component {
  get classes() {
    const a = this.args;
    return [
      'btn',
      `btn-${a.style || 'default'}`,
      a.size ? `btn-${a.size}` : null,
      a.block ? 'btn-block' : null,
      a.active ? 'active' : null,
    ]
      .filter(Boolean)
      .join(' ');
  }

  click = (event) => this.args.onClick?.(event);

  <template>
    {{! template-lint-disable no-unsupported-role-attributes }}
    <button type={{if @type @type "button"}} class={{this.classes}} disabled={{@disabled}} data-dismiss={{@dismiss}} {{on "click" this.click}} ...attributes>{{yield}}</button>
  </template>
}
