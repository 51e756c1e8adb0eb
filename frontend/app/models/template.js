import { attr } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class TemplateModel extends PmModel {
  @attr('string') name;
  @attr({ defaultValue: () => [] }) rules;
}
