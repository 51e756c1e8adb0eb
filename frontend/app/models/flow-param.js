import { attr } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export const FLOW_PARAM_TYPES = ['text', 'choice', 'number'];

export default class FlowParamModel extends PmModel {
  @attr('string') name;
  @attr('string') label;
  @attr('string') type;
  @attr('string') defaultValue;
  @attr('boolean', { defaultValue: true }) enabled;
  @attr('boolean') mandatory;
  @attr({ defaultValue: () => [] }) values;
  @attr('number') order;

  TYPES = FLOW_PARAM_TYPES;

  get isChoiceType() {
    return this.type === 'choice';
  }
}
