import { attr } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class RightModel extends PmModel {
  @attr('string') action;
  @attr('string') target;
  @attr('string') category;
  @attr('number') showOrder;
}
