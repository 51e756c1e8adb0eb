import Helper from '@ember/component/helper';
import { expectArgs } from '../utils/arity';
import { filesize } from '../utils/format';

export default class FilesizeHelper extends Helper {
  compute(positional) {
    expectArgs(positional, 1, 'Use 1 arguments, value.');
    return filesize(positional[0]);
  }
}
