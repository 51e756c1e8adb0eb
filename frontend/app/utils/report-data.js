import crossfilter from 'crossfilter2';
import moment from 'moment';

// The transfer statistics of the reports screen, grouped in the browser by
// the unit of a periodicity (in the browser's time zone).

export const PERIODICITIES = [
  { value: 'year', label: 'reports.periodicity.years', unit: 'year', format: 'YYYY' },
  { value: 'month', label: 'reports.periodicity.months', unit: 'month', format: 'MMMM YYYY' },
  { value: 'day', label: 'reports.periodicity.days', unit: 'day', format: 'D MMMM YYYY' },
  { value: 'hour', label: 'reports.periodicity.hours', unit: 'hour', format: 'D MMMM YYYY [à] HH[h]' },
];

// What each measure draws (members of an aggregate), the names of its
// series and the kind of value format.
export const MEASURES = [
  { value: 'count', label: 'reports.data.count.name', drawn: ['total'], names: ['reports.data.count.title'], format: 'number' },
  { value: 'vol', label: 'reports.data.volume.name', drawn: ['vol'], names: ['reports.data.volume.title'], format: 'filesize' },
  { value: 'meanvol', label: 'reports.data.size.name', drawn: ['mvol'], names: ['reports.data.size.title'], format: 'filesize' },
  { value: 'meandur', label: 'reports.data.duration.name', drawn: ['mdur'], names: ['reports.data.duration.title'], format: 'humantime' },
  { value: 'meanspeed', label: 'reports.data.speed.name', drawn: ['mspeed'], names: ['reports.data.speed.title'], format: 'speed' },
  {
    value: 'statusrep',
    label: 'reports.data.status.name',
    drawn: ['pok', 'pko'],
    names: ['reports.data.status.completed', 'reports.data.status.errors'],
    format: 'percent',
  },
];

export function periodicity(value) {
  return PERIODICITIES.find((p) => p.value === value) ?? PERIODICITIES[2];
}

export function measure(value) {
  return MEASURES.find((m) => m.value === value) ?? MEASURES[0];
}

// The sums of a group of rows with their derived means and shares.
export class Aggregate {
  total = 0;
  ok = 0;
  ko = 0;
  vol = 0;
  sdur = 0;

  get pok() {
    return this.total ? this.ok / this.total : 0;
  }
  get pko() {
    return this.total ? this.ko / this.total : 0;
  }
  get mvol() {
    return this.total ? this.vol / this.total : 0;
  }
  // Mean duration in seconds (the rows sum nanoseconds).
  get mdur() {
    return this.total ? this.sdur / 1e9 / this.total : 0;
  }
  // Bytes per second over the summed duration.
  get mspeed() {
    return this.sdur ? this.vol / (this.sdur / 1e9) : 0;
  }
}

function add(p, row) {
  p.total += Number(row.t) || 0;
  p.ok += Number(row.o) || 0;
  p.ko += Number(row.k) || 0;
  p.vol += Number(row.v) || 0;
  p.sdur += Number(row.d) || 0;
  return p;
}

function remove(p, row) {
  p.total -= Number(row.t) || 0;
  p.ok -= Number(row.o) || 0;
  p.ko -= Number(row.k) || 0;
  p.vol -= Number(row.v) || 0;
  p.sdur -= Number(row.d) || 0;
  return p;
}

const initial = () => new Aggregate();

// The rows of one load, grouped by the start of `unit`: `groups` for the
// chart, `all` over every row.
export class ReportData {
  constructor() {
    this.cf = crossfilter([]);
    this.unit = 'day';
    this.dimension = this.cf.dimension((r) => r.period);
    this.group = this.dimension.group().reduce(add, remove, initial);
    this.total = this.cf.groupAll().reduce(add, remove, initial);
  }

  // Empties the data and takes the answered rows: "b" becomes a date, cut
  // to the start of the unit.
  load(rows, unit) {
    this.cf.remove(() => true);
    this.unit = unit;
    for (const row of rows) {
      row.b = new Date(row.b);
      row.period = moment(row.b).startOf(unit).toDate();
    }
    this.cf.add(rows);
  }

  clear() {
    this.cf.remove(() => true);
  }

  get all() {
    return this.total.value();
  }

  // The groups whose period start lies within [from, to], oldest first.
  groupsWithin(from, to) {
    const lo = from ? from.getTime() : -Infinity;
    const hi = to ? to.getTime() : Infinity;
    return this.group.all().filter((g) => g.key.getTime() >= lo && g.key.getTime() <= hi);
  }
}

// The report's query: the period in ISO 8601 with the browser's offset and
// no fraction, the four filters (empty when not set) and the periodicity.
export function reportQuery({ fromDate, toDate, originHostid, destHostid, originApp, destApp, period }) {
  return {
    fromDate: moment(fromDate).format('YYYY-MM-DDTHH:mm:ssZ'),
    toDate: moment(toDate).format('YYYY-MM-DDTHH:mm:ssZ'),
    fromInst: originHostid ?? '',
    toInst: destHostid ?? '',
    fromApp: originApp ?? '',
    toApp: destApp ?? '',
    period,
  };
}

// The period at first and after a reset: from the start of the day one
// month ago to the end of today.
export function defaultPeriod(now = new Date()) {
  return {
    fromDate: moment(now).subtract(1, 'month').startOf('day').toDate(),
    toDate: moment(now).endOf('day').toDate(),
  };
}
