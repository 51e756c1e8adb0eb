import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';
import { speed } from '../utils/format';

export default class SpeedHelper extends Helper {
  compute(positional) {
    expectArgs(positional, 1, 'Use 1 arguments, value.');
    return speed(positional[0]);
  }
}
