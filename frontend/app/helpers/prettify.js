import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';
import { prettify } from '../utils/format';

export default class PrettifyHelper extends Helper {
  compute(positional) {
    expectArgs(positional, 2, 'Use two arguments, lang and value.');
    return prettify(positional[0], positional[1]);
  }
}
