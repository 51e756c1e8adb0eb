import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { cached } from '@glimmer/tracking';
import { CachedListState, related } from '../../../utils/infra';
import { request } from '../../../utils/ajax';
import RegenerateAllBody from '../../../components/infra/regenerate-all-body';

export function partnerRow(partner) {
  const data = partner.additionalData ?? {};
  return {
    partner,
    id: partner.id,
    env: data.env ?? null,
    app: data.appName ?? null,
    hostName: data.hostName ?? null,
    type: partner.type,
    isClient: partner.isClient,
    isServer: partner.isServer,
    siteName: related(partner, 'site')?.name ?? null,
    hostid: partner.hostid,
    hostidssl: partner.hostidssl,
    ip: partner.ip,
    description: partner.description,
    autosync: partner.autosync,
  };
}

export default class InfraPartnersIndexController extends Controller {
  @service intl;
  @service currentUser;
  @service modal;
  @service toaster;

  list = new CachedListState({
    sort: ['hostid', true],
    filterProperties: ['hostid', 'hostidssl', 'description', 'ip', 'type', 'env', 'app', 'hostName'],
  });

  constructor() {
    super(...arguments);
    this.list.content = { toArray: () => this.rows };
  }

  get title() {
    return this.intl.t('infra.partners.title');
  }

  @cached
  get rows() {
    return (this.model ?? []).filter((p) => !p.isNew && !p.isDeleted).map(partnerRow);
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'partner');
  }

  // Every partner's password, after confirmation; the next deployment
  // gives them to the servers.
  @action
  async regenerateAll() {
    const confirmed = await this.modal.confirm({
      title: 'Regénération de mot de passe',
      body: RegenerateAllBody,
      confirmLabel: this.intl.t('button.regenerate'),
      cancelLabel: this.intl.t('button.cancel'),
    });
    if (!confirmed) return;
    try {
      await request('/api/partners/resetPassword', { method: 'PUT' });
    } catch {
      this.toaster.error('Un problème est survenu lors de la regénération des mots de passe');
      return;
    }
    this.toaster.success('Mise à jour des mots de passe effectuée avec succès');
  }

  reset() {
    this.list.reset();
  }
}
