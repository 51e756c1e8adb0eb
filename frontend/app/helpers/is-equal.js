import Helper from '@ember/component/helper';

export default class IsEqual extends Helper {
  compute([a, b]) {
    return a === b;
  }
}
