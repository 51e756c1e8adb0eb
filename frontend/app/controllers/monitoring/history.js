import { tracked } from '@glimmer/tracking';
import HistoryController from '../../utils/history';

export const FLOW_STATUSES = [
  { value: '0', key: 'monitoring.history.status.unknown' },
  { value: '4', key: 'monitoring.history.status.error' },
  { value: '6', key: 'monitoring.history.status.done' },
];

export default class MonitoringHistoryController extends HistoryController {
  modelName = 'flowlog';
  exportPath = '/api/flowlogs';
  defaultStatus = '[0,4,6]';
  textFilters = ['filename', 'flowname', 'origin_hostid', 'destination_hostid'];
  titleKey = 'monitoring.flows.title';
  statuses = FLOW_STATUSES;

  // The flow whose hops are shown; a click on it again asks them again.
  @tracked expanded = null;
  @tracked hopsLoad = 0;

  get hopsKey() {
    return [{ key: `${this.expanded}-${this.hopsLoad}` }];
  }

  toggleRow = (flowlog) => {
    if (this.expanded === flowlog.id) this.hopsLoad++;
    else this.expanded = flowlog.id;
  };

  reset() {
    super.reset();
    this.expanded = null;
  }
}
