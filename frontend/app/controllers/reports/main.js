import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { waitForPromise } from '@ember/test-waiters';
import { request } from '../../utils/ajax';
import { SERVER_ERROR_MESSAGE } from '../../utils/messages';
import {
  ReportData,
  PERIODICITIES,
  MEASURES,
  periodicity,
  measure,
  reportQuery,
  defaultPeriod,
} from '../../utils/report-data';

export default class ReportsMainController extends Controller {
  @service intl;
  @service toaster;

  periodicities = PERIODICITIES;
  measures = MEASURES;

  @tracked selectedPeriodicity = 'day';
  @tracked selectedData = 'count';
  @tracked fromDate;
  @tracked toDate;
  @tracked originHostid = '';
  @tracked destHostid = '';
  @tracked originApp = '';
  @tracked destApp = '';
  @tracked showDiagram = true;
  @tracked showTable = false;
  @tracked displayFilters = false;
  @tracked loading = false;

  data = new ReportData();
  // What the shown data were loaded with, and a counter that moves with
  // every change of the data.
  @tracked loaded = { periodicity: periodicity('day'), fromDate: null, toDate: null };
  @tracked version = 0;
  loadedOnce = false;

  constructor(...args) {
    super(...args);
    Object.assign(this, defaultPeriod());
  }

  get title() {
    return this.intl.t('reports.title');
  }

  get measure() {
    return measure(this.selectedData);
  }

  get roundUnit() {
    return periodicity(this.selectedPeriodicity).unit;
  }

  query() {
    return reportQuery({
      fromDate: this.fromDate,
      toDate: this.toDate,
      originHostid: this.originHostid,
      destHostid: this.destHostid,
      originApp: this.originApp,
      destApp: this.destApp,
      period: this.selectedPeriodicity,
    });
  }

  async load() {
    this.loadedOnce = true;
    this.loading = true;
    this.data.clear();
    this.version++;
    const asked = {
      periodicity: periodicity(this.selectedPeriodicity),
      fromDate: this.fromDate,
      toDate: this.toDate,
    };
    try {
      const answer = await waitForPromise(request('/api/reports/data', { query: this.query() }));
      this.data.load(answer?.data ?? [], asked.periodicity.unit);
      this.loaded = asked;
    } catch {
      // The data request failed: no message is defined for it, the
      // server-error notification tells it.
      this.toaster.error(SERVER_ERROR_MESSAGE);
    } finally {
      this.loading = false;
      this.version++;
    }
  }

  get groups() {
    void this.version;
    return this.data.groupsWithin(this.loaded.fromDate, this.loaded.toDate);
  }

  get all() {
    void this.version;
    return this.data.all;
  }

  chooseMeasure = (event) => {
    this.selectedData = event.target.value;
  };

  choosePeriodicity = (event) => {
    this.selectedPeriodicity = event.target.value;
  };

  toggleDiagram = () => {
    this.showDiagram = !this.showDiagram;
  };

  toggleTable = () => {
    this.showTable = !this.showTable;
  };

  toggleFilters = () => {
    this.displayFilters = !this.displayFilters;
  };

  setFrom = (date) => {
    this.fromDate = date;
  };

  setTo = (date) => {
    this.toDate = date;
  };

  // A completion keeps only a chosen suggestion or an emptied field.
  setFilter = (name, value) => {
    this[name] = value === null || value === undefined ? '' : String(value);
  };

  filter = () => this.load();

  export = () => {
    const q = new URLSearchParams({ ...this.query(), format: 'csv' });
    window.open(`/api/reports/data?${q}`, '_blank');
  };

  reset = () => {
    Object.assign(this, defaultPeriod());
    this.selectedPeriodicity = 'day';
    this.originHostid = '';
    this.destHostid = '';
    this.originApp = '';
    this.destApp = '';
  };
}
