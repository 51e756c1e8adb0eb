import { attr, hasMany } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class LdapModel extends PmModel {
  @attr('string') name;
  @attr('string') address;
  @attr('string') readUsername;
  @attr('string') readPassword;
  @attr('string') dn;
  @attr('string') attributeLogin;
  @attr('string') attributeFirstName;
  @attr('string') attributeLastName;
  @attr('number') port;
  // Never sent: each user points back to its source.
  @hasMany('user', { async: true, inverse: 'source' }) users;
}
