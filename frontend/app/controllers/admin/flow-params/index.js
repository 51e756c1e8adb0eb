import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { request } from '../../../utils/ajax';
import FlowParamDeleteBody from '../../../components/admin/flow-param-delete-body';

// Ascending order; a missing order sorts first.
export function byOrder(a, b) {
  return (a.order ?? 0) - (b.order ?? 0) || String(a.name ?? '').localeCompare(String(b.name ?? ''));
}

export default class AdminFlowParamsIndexController extends Controller {
  @service intl;
  @service store;
  @service modal;
  @service toaster;

  get title() {
    return this.intl.t('admin.flow-parameters.title');
  }

  // The saved parameters of the store: the list follows moves, creations
  // and deletions without a new read.
  get rows() {
    const all = this.store.peekAll('flow-param');
    return all.filter((p) => !p.isNew && !p.isDeleted).sort(byOrder);
  }

  // The server exchanges the parameter with its neighbour and answers both
  // records (204 when there is none); a failure changes nothing.
  @action
  async move(param, dir) {
    let answer;
    try {
      answer = await request(`/ajax/flow_params/${encodeURIComponent(param.id)}/move`, {
        method: 'POST',
        form: { dir },
      });
    } catch {
      return;
    }
    if (answer && answer.flowParam) this.store.pushPayload('flow-param', { flowParam: answer.flowParam });
  }

  @action
  async delete(param) {
    const confirmed = await this.modal.confirm({
      title: this.intl.t('admin.flow-parameters.delete.title'),
      body: FlowParamDeleteBody,
      data: { name: param.name },
      confirmLabel: this.intl.t('button.delete'),
      cancelLabel: this.intl.t('button.cancel'),
    });
    if (!confirmed) return;
    try {
      await param.destroyRecord();
    } catch {
      param.rollback();
      return;
    }
    this.toaster.success(this.intl.t('admin.flow-parameters.delete.toaster'));
  }
}
