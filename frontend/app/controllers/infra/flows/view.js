import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { related } from '../../../utils/infra';
import { errorMessages, preconditionText } from '../../../utils/flows';

export default class InfraFlowsViewController extends Controller {
  @service intl;
  @service currentUser;
  @service toaster;

  @tracked tab = 'general';

  get flow() {
    return this.model?.flow;
  }

  get title() {
    return this.intl.t('infra.flows.view.title', { name: this.flow?.name ?? '' });
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'flow');
  }

  get flowParams() {
    return [...(this.model?.flowParams ?? [])];
  }

  get templateName() {
    return this.flow?.template ? (related(this.flow, 'template')?.name ?? '') : '';
  }

  get originHostid() {
    return this.flow?.origin ? (related(this.flow, 'origin')?.hostid ?? '') : '';
  }

  @action
  selectTab(tab, event) {
    event?.preventDefault();
    this.tab = tab;
  }

  // Saving the flow unchanged makes the server generate its rules again.
  @action
  async regenerate() {
    try {
      await this.flow.save();
    } catch (error) {
      // The view has no field to show a refusal under: its messages, or
      // the 412 text, go into an error toast and the flow is restored.
      const text = preconditionText(error) ?? errorMessages(this.flow);
      if (text) this.toaster.error(text);
      this.flow.rollback();
      return;
    }
    this.toaster.success(this.intl.t('infra.flows.regenerate-rules.success'));
  }

  reset() {
    this.tab = 'general';
  }
}
