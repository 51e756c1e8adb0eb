import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';
import { formatNumber } from '../utils/locale';

// {{number value format=","}}: the French D3 number format.
export default class NumberHelper extends Helper {
  compute(positional, { format } = {}) {
    expectArgs(positional, 1, 'Use 1 arguments, value.');
    return formatNumber(positional[0], format || ',');
  }
}
