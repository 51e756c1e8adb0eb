import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';
import { humantime } from '../utils/format';

export default class HumantimeHelper extends Helper {
  compute(positional) {
    expectArgs(positional, 1, 'Use 1 arguments, value.');
    return humantime(positional[0]);
  }
}
