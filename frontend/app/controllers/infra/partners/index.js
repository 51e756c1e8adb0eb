import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { CachedListState } from '../../../utils/infra';
import { request } from '../../../utils/ajax';
import RegenerateAllBody from '../../../components/infra/regenerate-all-body';

// The rows of the list from the partners answer ({"partners": [...],
// "site": [...]}, the sites the partners belong to).
export function partnerRows(answer) {
  const siteNames = new Map((Array.isArray(answer?.site) ? answer.site : []).map((s) => [String(s.id), s.name]));
  const partners = Array.isArray(answer?.partners) ? answer.partners : [];
  return partners.map((p) => {
    const data = p.additionalData ?? {};
    return {
      id: String(p.id),
      env: data.env ?? null,
      app: data.appName ?? null,
      hostName: data.hostName ?? null,
      type: p.type,
      isClient: p.isClient,
      isServer: p.isServer,
      siteName: p.site === null || p.site === undefined ? null : (siteNames.get(String(p.site)) ?? null),
      hostid: p.hostid,
      hostidssl: p.hostidssl,
      ip: p.ip,
      description: p.description,
      autosync: p.autosync,
    };
  });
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

  get rows() {
    return this.model ?? [];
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
