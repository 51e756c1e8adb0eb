import { modifier } from 'ember-modifier';

// The start page paints a static brand bar (#pm-boot) before the scripts
// load; once the client's own bar is in the page, the static one goes.
export default modifier(function replaceBootShell() {
  document.getElementById('pm-boot')?.remove();
});
