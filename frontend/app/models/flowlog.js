import { attr } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class FlowlogModel extends PmModel {
  @attr('string') filename;
  @attr('string') flow_id;
  @attr('string') flowname;
  @attr('string') origin_hostid;
  @attr('string') destination_hostid;
  @attr('string') status;
  @attr('number') origin_id;
  @attr('number') duration;
  @attr('number') size;
  @attr({ defaultValue: () => [] }) destinations;
  @attr('date') starttime;
  @attr('date') endtime;
}
