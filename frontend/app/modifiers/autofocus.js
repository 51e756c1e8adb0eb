import { modifier } from 'ember-modifier';

// Focuses the element once it is on the page.
export default modifier((element) => {
  element.focus();
});
