import Helper from '@ember/component/helper';
import { service } from '@ember/service';

// {{anyRight "site.*" "route.view"}}: the current user holds one of them.
export default class AnyRight extends Helper {
  @service currentUser;

  compute(positional) {
    return positional.some((text) => this.currentUser.hasRight(text));
  }
}
