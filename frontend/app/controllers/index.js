import Controller from '@ember/controller';
import { service } from '@ember/service';

const SECTIONS = [
  {
    heading: 'infra.title',
    any: ['site', 'route', 'partner', 'flow'],
    tiles: [
      { pm: 'site2', label: 'infra.sites.title', route: 'infra.sites', right: ['view', 'site'] },
      { pm: 'route', label: 'infra.links.title', route: 'infra.links', right: ['view', 'route'] },
      { pm: 'partner', label: 'infra.partners.title', route: 'infra.partners', right: ['view', 'partner'] },
      { pm: 'flow2', label: 'infra.flows.title', route: 'infra.flows', right: ['view', 'flow'] },
    ],
  },
  {
    heading: 'monitoring.title',
    right: ['access', 'monitoring'],
    tiles: [
      { icon: 'hdd', label: 'monitoring.servers.title', route: 'monitoring.status', right: ['access', 'monitoring'] },
      { icon: 'transfer', label: 'monitoring.flows.title', route: 'monitoring.history', right: ['access', 'monitoring'] },
      { icon: 'transfer', label: 'monitoring.transfers.title', route: 'monitoring.transfers', right: ['access', 'monitoring'] },
    ],
  },
  {
    heading: 'reports.title',
    right: ['access', 'reporting'],
    tiles: [{ icon: 'hdd', label: 'reports.overview', route: 'reports.main', right: ['access', 'reporting'] }],
  },
  {
    heading: 'admin.title',
    any: ['administration'],
    tiles: [
      { icon: 'user', label: 'admin.users.title', route: 'admin.users', right: ['access', 'administration'] },
      { pm: 'group', label: 'admin.groups.title', route: 'admin.groups', right: ['access', 'administration'] },
      { icon: 'list-alt', label: 'admin.audit.title', route: 'admin.audit', right: ['audit', 'administration'] },
      { icon: 'folder-open', label: 'admin.templates.title', route: 'admin.templates', right: ['access', 'administration'] },
      { icon: 'list', label: 'admin.flow-parameters.title', route: 'admin.flow_params', right: ['access', 'administration'] },
    ],
  },
];

// The home page: a section per area the user has a right on, a tile per
// screen the user may open.
export default class IndexController extends Controller {
  @service currentUser;
  @service intl;

  get title() {
    return this.intl.t('home.title');
  }

  get sections() {
    const cu = this.currentUser;
    return SECTIONS.filter((s) =>
      s.any ? s.any.some((target) => cu.hasRight('*', target)) : cu.hasRight(...s.right),
    ).map((s) => ({ ...s, tiles: s.tiles.filter((tile) => cu.hasRight(...tile.right)) }));
  }
}
