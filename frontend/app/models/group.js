import { attr, hasMany } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class GroupModel extends PmModel {
  @attr('string') name;
  @hasMany('user', { async: true, inverse: 'groups' }) users;
  @hasMany('right', { async: true, inverse: null }) rights;

  hasRight(right) {
    const ids = this.hasMany('rights').ids();
    return right ? ids.includes(String(right.id)) : false;
  }
}
