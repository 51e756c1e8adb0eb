import Controller from '@ember/controller';
import { service } from '@ember/service';
import { cached } from '@glimmer/tracking';
import { CachedListState, related } from '../../../utils/infra';

// One row of the site list: the texts of its cells and the values its
// columns sort by.
export function siteRow(site, t) {
  const hostid = (name) => related(site, name)?.hostid ?? null;
  const via = (id) => `${t('infra.sites.access.by')} ${id ?? ''}`.trim();
  const int = hostid('intGateway');
  const ext = hostid('extGateway');
  const relay = hostid('ccRelay');
  return {
    site,
    id: site.id,
    name: site.name,
    description: site.description,
    intGatewayHostid: int,
    extGatewayHostid: ext,
    ccRelayHostid: relay,
    HTTPProxy: site.hasHTTPProxy ? site.HTTPProxy : null,
    intText: site.intPtp ? t('infra.sites.access.point-to-point') : via(int),
    extText: site.extPtp ? t('infra.sites.access.direct') : via(ext),
    relayText: relay ? via(relay) : t('infra.sites.access.undefined'),
    proxyText: site.hasHTTPProxy ? (site.HTTPProxy ?? '') : '',
  };
}

export default class InfraSitesIndexController extends Controller {
  @service intl;
  @service currentUser;

  list = new CachedListState({ sort: ['name', true], filterProperties: ['name', 'description'] });

  constructor() {
    super(...arguments);
    // The rows follow the records (a new or changed site shows at once).
    this.list.content = { toArray: () => this.rows };
  }

  get title() {
    return this.intl.t('infra.sites.title');
  }

  @cached
  get rows() {
    const t = (key) => this.intl.t(key);
    return (this.model ?? []).filter((s) => !s.isNew && !s.isDeleted).map((s) => siteRow(s, t));
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'site');
  }

  reset() {
    this.list.reset();
  }
}
