import Helper from '@ember/component/helper';
import moment from 'moment';
import { expectArgs } from '../utils/arity';
import { defineFrench } from '../utils/locale';

// {{date value}}: "DD/MM/YYYY HH:mm:ss" in the French locale; a missing
// date (null, undefined) is "Invalid date", never now.
export function formatDate(value) {
  if (value === null || value === undefined || value === '') return 'Invalid date';
  defineFrench();
  return moment(value).locale('fr').format('L LTS');
}

export default class DateHelper extends Helper {
  compute(positional) {
    expectArgs(positional, 1, 'Use 1 arguments, value.');
    return formatDate(positional[0]);
  }
}
