import { StringTransform } from '@warp-drive/legacy/serializer/transform';

// A number read into a text attribute becomes its decimal text (0 too).
export default class PmStringTransform extends StringTransform {
  deserialize(serialized) {
    return serialized === null || serialized === undefined ? null : String(serialized);
  }
}
