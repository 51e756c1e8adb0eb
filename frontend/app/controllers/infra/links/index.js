import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { cached, tracked } from '@glimmer/tracking';
import { CachedListState, related } from '../../../utils/infra';
import { request } from '../../../utils/ajax';
import LinkDeleteBody from '../../../components/infra/link-delete-body';

// What the deletion dialog shows: the route's sites and, once the check
// has answered, the flows that would lose their path.
class PendingDeletion {
  @tracked flows = [];
  @tracked checked = false;

  constructor(link, site1, site2) {
    this.link = link;
    this.site1 = site1;
    this.site2 = site2;
  }
}

export function linkRow(link) {
  return {
    link,
    id: link.id,
    label: link.label,
    site1Name: related(link, 'site1')?.name ?? '',
    site2Name: related(link, 'site2')?.name ?? '',
  };
}

export default class InfraLinksIndexController extends Controller {
  @service intl;
  @service currentUser;
  @service store;
  @service modal;
  @service toaster;

  @tracked pending = null;

  list = new CachedListState({ sort: ['site1Name', true], filterProperties: ['site1Name', 'site2Name'] });

  constructor() {
    super(...arguments);
    this.list.content = { toArray: () => this.rows };
  }

  get title() {
    return this.intl.t('infra.links.title');
  }

  @cached
  get rows() {
    return (this.model ?? []).filter((l) => !l.isNew && !l.isDeleted).map(linkRow);
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'route');
  }

  get canDelete() {
    return this.currentUser.hasRight('delete', 'route');
  }

  // The check asks which active flows would lose their path; the dialog
  // opens at once and lists them when the answer comes. The route is
  // deleted only after the check has answered and every listed flow was
  // saved inactive: a refused deactivation keeps the route.
  @action
  async delete(link) {
    const row = linkRow(link);
    const pending = new PendingDeletion(link, row.site1Name, row.site2Name);
    this.pending = pending;
    const check = request(`/api/links/checkDelete/${encodeURIComponent(link.id)}`)
      .then((answer) => {
        const flows = Array.isArray(answer?.flows) ? answer.flows : [];
        if (flows.length) this.store.pushPayload('flow', { flows });
        pending.flows = flows.map((f) => this.store.peekRecord('flow', String(f.id))).filter(Boolean);
      })
      .catch(() => {
        pending.flows = [];
      })
      .finally(() => {
        pending.checked = true;
      });
    const confirmed = await this.modal.confirm({
      title: this.intl.t('infra.links.delete.title'),
      body: LinkDeleteBody,
      data: pending,
      confirmLabel: this.intl.t('button.delete'),
      cancelLabel: this.intl.t('button.cancel'),
    });
    if (this.pending === pending) this.pending = null;
    if (!confirmed) return;
    await check;
    const saved = await Promise.allSettled(
      pending.flows.map((flow) => {
        flow.active = false;
        return flow.save();
      }),
    );
    const refused = pending.flows.filter((_, i) => saved[i].status === 'rejected');
    if (refused.length) {
      for (const flow of refused) flow.rollback?.();
      this.toaster.error(this.intl.t('infra.flows.activation.toaster.error'));
      return;
    }
    try {
      await link.destroyRecord();
    } catch {
      link.rollback?.();
    }
  }

  reset() {
    this.list.reset();
  }
}
