import moment from 'moment';
import * as d3 from 'd3';

const MONTHS = 'janvier février mars avril mai juin juillet août septembre octobre novembre décembre'.split(' ');
const MONTHS_SHORT = 'janv. févr. mars avr. mai juin juil. août sept. oct. nov. déc.'.split(' ');
const DAYS = 'dimanche lundi mardi mercredi jeudi vendredi samedi'.split(' ');
const DAYS_SHORT = 'dim. lun. mar. mer. jeu. ven. sam.'.split(' ');
const DAYS_MIN = 'Di Lu Ma Me Je Ve Sa'.split(' ');

// The client's own French date locale, used for every date whatever the
// interface language.
export const MOMENT_FR = {
  months: MONTHS,
  monthsShort: MONTHS_SHORT,
  weekdays: DAYS,
  weekdaysShort: DAYS_SHORT,
  weekdaysMin: DAYS_MIN,
  longDateFormat: {
    LT: 'HH:mm',
    LTS: 'HH:mm:ss',
    L: 'DD/MM/YYYY',
    LL: 'D MMMM YYYY',
    LLL: 'D MMMM YYYY LT',
    LLLL: 'dddd D MMMM YYYY LT',
  },
  calendar: {
    sameDay: "[Aujourd'hui à] LT",
    nextDay: '[Demain à] LT',
    nextWeek: 'dddd [à] LT',
    lastDay: '[Hier à] LT',
    lastWeek: 'dddd [dernier à] LT',
    sameElse: 'L',
  },
  relativeTime: {
    future: 'dans %s',
    past: 'il y a %s',
    s: 'quelques secondes',
    ss: '%d secondes',
    m: 'une minute',
    mm: '%d minutes',
    h: 'une heure',
    hh: '%d heures',
    d: 'un jour',
    dd: '%d jours',
    M: 'un mois',
    MM: '%d mois',
    y: 'une année',
    yy: '%d années',
  },
  ordinal: (n) => n + (n === 1 ? 'er' : 'ème'),
  week: { dow: 1, doy: 4 },
};

export const D3_FR_NUMBER = {
  decimal: ',',
  thousands: ' ',
  grouping: [3],
  currency: ['', ' €'],
};

export const D3_FR_TIME = {
  dateTime: '%A %e %B %Y à %X',
  date: '%d/%m/%Y',
  time: '%H:%M:%S',
  periods: ['AM', 'PM'],
  days: DAYS,
  shortDays: DAYS_SHORT,
  months: MONTHS,
  shortMonths: MONTHS_SHORT,
};

export const frenchNumbers = d3.formatLocale(D3_FR_NUMBER);
export const frenchTimes = d3.timeFormatLocale(D3_FR_TIME);

// The number formatter of the screens: a D3 format specifier, "," by default.
export function formatNumber(value, specifier = ',') {
  return frenchNumbers.format(specifier)(value);
}

const axis = {
  millisecond: frenchTimes.format('.%L'),
  second: frenchTimes.format(':%S'),
  minute: frenchTimes.format('%I:%M'),
  hour: frenchTimes.format('%I %p'),
  day: frenchTimes.format('%a %d'),
  week: frenchTimes.format('%b %d'),
  month: frenchTimes.format('%B'),
  year: frenchTimes.format('%Y'),
};

// The charts' time axis: the finest unit the instant has.
export function formatTimeAxis(date) {
  if (d3.timeSecond(date) < date) return axis.millisecond(date);
  if (d3.timeMinute(date) < date) return axis.second(date);
  if (d3.timeHour(date) < date) return axis.minute(date);
  if (d3.timeDay(date) < date) return axis.hour(date);
  if (d3.timeMonth(date) < date) return d3.timeWeek(date) < date ? axis.day(date) : axis.week(date);
  if (d3.timeYear(date) < date) return axis.month(date);
  return axis.year(date);
}

// Start-up: the French locales become the ones every date and chart uses.
let defined = false;

// The client's own "fr" (not Moment's), defined once.
export function defineFrench() {
  if (defined) return;
  defined = true;
  const current = moment.locale();
  if (moment.locales().includes('fr')) moment.updateLocale('fr', MOMENT_FR);
  else moment.defineLocale('fr', MOMENT_FR);
  moment.locale(current);
}

export function setupLocales() {
  defineFrench();
  moment.locale('fr');
  d3.formatDefaultLocale(D3_FR_NUMBER);
  d3.timeFormatDefaultLocale(D3_FR_TIME);
}
