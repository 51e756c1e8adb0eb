import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';

export default class Not extends Helper {
  compute(positional) {
    expectArgs(positional, 1, 'Use one argument, value.');
    return !positional[0];
  }
}
