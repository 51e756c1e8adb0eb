import Component from '@glimmer/component';
import { on } from '@ember/modifier';

// A file input: the first chosen file is read as text and its whole content
// given to `@update`; a file that cannot be read changes nothing.
export default class FileLoader extends Component {
  get accept() {
    return this.args.accept ?? '.*';
  }

  load = async (event) => {
    const file = event.target.files?.[0];
    if (!file) return;
    let text;
    try {
      text = await file.text();
    } catch {
      return;
    }
    if (!this.isDestroying && !this.isDestroyed) this.args.update?.(text);
  };

  <template>
    <input
      type="file"
      accept={{this.accept}}
      disabled={{@disabled}}
      required={{@required}}
      {{on "change" this.load}}
      ...attributes
    />
  </template>
}
