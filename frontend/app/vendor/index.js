// The client's libraries, loaded once in this order: jQuery first, then the
// jQuery plugins that read it.
import jQuery from './jquery-global';
import 'bootstrap/dist/js/bootstrap.js';
import Bloodhound from 'corejs-typeahead/dist/bloodhound.js';
import 'corejs-typeahead/dist/typeahead.jquery.js';
import 'eonasdan-bootstrap-datetimepicker';
import moment from 'moment';
import * as d3 from 'd3';
import * as dc from 'dc';
import crossfilter from 'crossfilter2';

import 'bootstrap/dist/css/bootstrap.css';
import 'eonasdan-bootstrap-datetimepicker/build/css/bootstrap-datetimepicker.css';
import 'dc/dist/style/dc.css';

export { jQuery, Bloodhound, moment, d3, dc, crossfilter };
