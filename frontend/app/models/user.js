import { attr, belongsTo, hasMany } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';
import { passwordAutogen } from '../utils/password';

export default class UserModel extends PmModel {
  @attr('string') firstname;
  @attr('string') lastname;
  @attr('string') login;
  @attr('string') passwordGen;
  @attr('string') language;
  @hasMany('group', { async: true, inverse: 'users' }) groups;
  // Delivered with the user (sideloaded under "rights").
  @hasMany('right', { async: false, inverse: null }) rights;
  @belongsTo('ldap', { async: true, inverse: 'users' }) source;

  // The internal user database is the source "0".
  get isInternal() {
    const ref = this.belongsTo('source');
    return ref.id() === '0';
  }

  // A new 10-character password of letters and digits, kept in passwordGen.
  passwordAutogen() {
    const password = passwordAutogen();
    this.passwordGen = password;
    return password;
  }
}
