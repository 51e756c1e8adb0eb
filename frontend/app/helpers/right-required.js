import Helper from '@ember/component/helper';
import { service } from '@ember/service';
import { expectArgs } from '../utils/arity';

// {{rightRequired "view" "site"}}: the current user holds (action, target).
export default class RightRequired extends Helper {
  @service currentUser;

  compute(positional) {
    expectArgs(positional, 2, 'Use two arguments, action and target.');
    return this.currentUser.hasRight(positional[0], positional[1]);
  }
}
