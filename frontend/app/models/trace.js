import { attr } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class TraceModel extends PmModel {
  @attr('string') action;
  @attr('string') target;
  @attr('string') object_id;
  @attr('string') user_id;
  @attr('string') user_login;
  @attr('string') object_name;
  @attr('string') details;
  @attr('date') date;
}
