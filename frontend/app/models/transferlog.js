import { attr, belongsTo } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

function q37(proxy) {
  if (!proxy) return false;
  return (typeof proxy.get === 'function' ? proxy.get('isQ37Server') : proxy.isQ37Server) === true;
}

export default class TransferlogModel extends PmModel {
  @attr('string') flowname;
  @attr('string') filename;
  @attr('string') rulename;
  @attr('string') originHostid;
  @attr('string') origin_app;
  @attr('string') destinationHostid;
  @attr('string') destination_app;
  @attr('string') origin_transfer_id;
  @attr('string') destination_transfer_id;
  @attr('string') status;
  @attr('string') status_info;
  @attr('string') transferMode;
  @attr('number') flow_id;
  @attr('number') duration;
  @attr('number') size;
  @attr('number') speed;
  @attr('date') starttime;
  @attr('date') endtime;
  @attr({ defaultValue: () => ({}) }) fileinfo;
  @belongsTo('partner', { async: true, inverse: null }) origin;
  @belongsTo('partner', { async: true, inverse: null }) destination;

  get canBeRestarted() {
    return (
      ['error', 'stopped', 'interrupted'].includes(this.status) &&
      q37(this.origin) &&
      q37(this.destination)
    );
  }

  get canBeStopped() {
    return this.status === 'running' && (q37(this.origin) || q37(this.destination));
  }

  get canBeCanceled() {
    return this.canBeStopped;
  }

  get canBeHidden() {
    return ['error', 'stopped', 'interrupted', 'canceled'].includes(this.status);
  }
}
