import { attr, belongsTo } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class SiteModel extends PmModel {
  @attr('string') name;
  @attr('string') description;
  @attr('boolean') intPtp;
  @attr('boolean') extPtp;
  @attr('boolean') hasHTTPProxy;
  @attr('string') HTTPProxy;
  @attr('boolean', { defaultValue: false }) autosync;
  @belongsTo('partner', { async: true, inverse: null }) intGateway;
  @belongsTo('partner', { async: true, inverse: null }) extGateway;
  @belongsTo('partner', { async: true, inverse: null }) ccRelay;

  get isEditable() {
    return !this.autosync;
  }
}
