import Controller from '@ember/controller';
import { service } from '@ember/service';

export function byHostid(a, b) {
  const x = a.hostid ?? '';
  const y = b.hostid ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}

export default class MonitoringStatusController extends Controller {
  @service intl;

  get title() {
    return this.intl.t('monitoring.servers.title');
  }

  // The servers answered, by host id, without the FTP servers (they have
  // no transfer list).
  get servers() {
    return [...(this.model ?? [])].filter((p) => p.type !== 'ftp').sort(byHostid);
  }
}
