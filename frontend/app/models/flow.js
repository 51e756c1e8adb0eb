import { attr, belongsTo, hasMany } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

function value(proxy, key) {
  if (!proxy) return undefined;
  return typeof proxy.get === 'function' ? proxy.get(key) : proxy[key];
}

function destinationsOf(flow) {
  void flow.destinations; // consumed so that the getters follow changes
  const list = flow.hasMany('destinations').value();
  return list ? [...list] : [];
}

// The derived texts of a flow from its partners (records, their proxies
// or the plain objects of an answer).
export function originAppOf(origin) {
  const app = value(origin, 'additionalData')?.appName;
  return app ? `(${app})` : '';
}

export function destinationNamesOf(destinations) {
  return destinations.map((p) => value(p, 'hostid')).join(', ');
}

export function destinationNamesAppsOf(destinations) {
  return destinations
    .map((p) => ({ hostid: value(p, 'hostid') ?? '', app: value(p, 'additionalData')?.appName }))
    .sort((a, b) => (a.hostid < b.hostid ? -1 : a.hostid > b.hostid ? 1 : 0))
    .map((d) => (d.app ? `${d.hostid} (${d.app})` : d.hostid))
    .join(', ');
}

export default class FlowModel extends PmModel {
  @attr('string') name;
  @attr('string') description;
  @attr('boolean', { defaultValue: true }) active;
  @attr('boolean', { defaultValue: false }) filewatcher;
  @attr({ defaultValue: () => ({ tls: false, recursive: false, async: true, regex: '.*' }) })
  filewatcherParams;
  @attr({ defaultValue: () => ({}) }) params;
  @belongsTo('partner', { async: true, inverse: null }) origin;
  @hasMany('partner', { async: true, inverse: null }) destinations;
  @belongsTo('template', { async: true, inverse: null }) template;

  get originApp() {
    return originAppOf(this.origin);
  }

  get destinationNames() {
    return destinationNamesOf(destinationsOf(this));
  }

  get destinationNamesApps() {
    return destinationNamesAppsOf(destinationsOf(this));
  }

  // Only a Q37 server watches files; a loaded origin that cannot turns the
  // file watcher off (the screens call syncFilewatcher once it is loaded).
  get canHaveFilewatcher() {
    return value(this.origin, 'isQ37Server') === true;
  }

  async syncFilewatcher() {
    const origin = await this.origin;
    if (origin && !origin.isQ37Server && this.filewatcher) this.filewatcher = false;
  }
}
