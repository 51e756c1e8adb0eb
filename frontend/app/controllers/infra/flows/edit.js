import InfraFlowsNewController from './new';

export default class InfraFlowsEditController extends InfraFlowsNewController {
  get title() {
    return this.intl.t('infra.flows.edit.title', { name: this.flow?.name ?? '' });
  }
}
