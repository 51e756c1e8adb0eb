// Bootstrap's plugins, typeahead and the date-time picker look for the
// global jQuery when they load: this module runs before any of them.
import jQuery from 'jquery';

window.jQuery = window.$ = jQuery;

export default jQuery;
