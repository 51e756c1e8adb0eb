import HistoryController from '../../utils/history';
import { FLOW_STATUSES } from './history';

export default class MonitoringTransfersController extends HistoryController {
  modelName = 'transferlog';
  exportPath = '/api/transferlogs';
  defaultStatus = '[0,4,6,98,99]';
  textFilters = ['filename', 'flowname', 'fileinfo_hash', 'origin_hostid', 'destination_hostid'];
  titleKey = 'monitoring.transfers.title';
  statuses = [
    ...FLOW_STATUSES,
    { value: '98', key: 'monitoring.history.status.canceled' },
    { value: '99', key: 'monitoring.history.status.stopped' },
  ];
}
