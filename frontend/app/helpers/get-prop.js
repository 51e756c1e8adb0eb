import Helper from '@ember/component/helper';
import { get } from '@ember/object';

// {{getProp object "name"}}: the property, followed while it changes.
export default class GetProp extends Helper {
  compute([object, name]) {
    return object && name !== undefined && name !== null ? get(object, String(name)) : undefined;
  }
}
