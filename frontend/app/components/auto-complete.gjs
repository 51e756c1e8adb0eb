import Component from '@glimmer/component';
import { modifier } from 'ember-modifier';
import { get } from '@ember/object';
import { jQuery, Bloodhound } from '../vendor/index';

const LIMIT = 10;

// Every "%QUERY" of the address is replaced by the typed text, URL-encoded
// (Bloodhound's own wildcard only replaces the first one).
export function suggestionUrl(uri, query) {
  return String(uri).split('%QUERY').join(encodeURIComponent(query));
}

// Each element of the answer's list is wrapped as {value: element}: its text
// is read at the `display` path of that wrapper, so "value" is the element
// itself and "value.name" its name.
export function suggestionText(element, display = 'value') {
  const text = get({ value: element }, display);
  return text === null || text === undefined ? '' : String(text);
}

// A text input offering at most ten suggestions read from `@uri`, with the
// matching part highlighted and the first suggestion hinted. A chosen
// suggestion gives its element; on each key release a non-strict field gives
// the typed text and a strict one gives "" once blank. What is given goes to
// `@action` when set, else to `@update` (the field's value).
export default class AutoComplete extends Component {
  get typeName() {
    return this.args.typeName ?? 'suggestions';
  }

  get display() {
    return this.args.display ?? 'value';
  }

  get strict() {
    return this.args.strict ?? true;
  }

  give(value) {
    if (this.args.action) this.args.action(value);
    else this.args.update?.(value);
  }

  setup = modifier((input, [uri]) => {
    const $ = jQuery;
    const engine = new Bloodhound({
      datumTokenizer: (datum) => Bloodhound.tokenizers.whitespace(datum.text),
      queryTokenizer: Bloodhound.tokenizers.whitespace,
      remote: {
        url: uri,
        prepare: (query, settings) => ({ ...settings, url: suggestionUrl(uri, query) }),
        transform: (answer) => {
          const list = answer && Array.isArray(answer[this.typeName]) ? answer[this.typeName] : [];
          return list.map((element) => ({
            value: element,
            text: suggestionText(element, this.display),
          }));
        },
      },
    });
    const template = this.args.suggestionTemplate;
    const $input = $(input);
    $input.typeahead(
      { hint: true, highlight: true, minLength: 1 },
      {
        name: 'suggestions',
        limit: LIMIT,
        display: (datum) => datum.text,
        // A failed request leaves the list empty: Bloodhound's remote calls
        // back with nothing on an error answer.
        source: (query, sync, async) => engine.search(query, sync, async),
        templates: {
          suggestion: (datum) => {
            const div = document.createElement('div');
            const link = document.createElement('a');
            link.textContent = template ? String(template(datum.value) ?? '') : datum.text;
            div.appendChild(link);
            return div;
          },
        },
      },
    );
    const chosen = (event, datum) => this.give(datum.value);
    const keyup = () => {
      const text = $input.typeahead('val');
      if (!this.strict) this.give(text);
      else if (text.trim() === '') this.give('');
    };
    $input.on('typeahead:select typeahead:autocomplete', chosen);
    $input.on('keyup', keyup);
    return () => {
      $input.off('typeahead:select typeahead:autocomplete', chosen);
      $input.off('keyup', keyup);
      $input.typeahead('destroy');
    };
  });

  // The input shows `@value` when it changes from outside.
  follow = modifier((input, [value]) => {
    const text = value === null || value === undefined ? '' : suggestionText(value, this.display);
    const $input = jQuery(input);
    if ($input.typeahead('val') !== text) $input.typeahead('val', text);
  });

  <template>
    <input
      type="text"
      class="form-control typeahead"
      autocomplete="off"
      id={{@id}}
      name={{@name}}
      placeholder={{@placeholder}}
      required={{@required}}
      {{this.setup @uri}}
      {{this.follow @value}}
      ...attributes
    />
  </template>
}
