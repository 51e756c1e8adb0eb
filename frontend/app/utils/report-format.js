import moment from 'moment';
import { filesize, speed, humantime } from './format';
import { formatNumber } from './locale';

// The value formats of the report's measures.
const FORMATS = {
  number: (v) => formatNumber(v),
  filesize: (v) => filesize(v),
  humantime: (v) => humantime(v),
  speed: (v) => speed(v),
  percent: (v) => formatNumber(v, ',.2%'),
};

export function formatter(kind) {
  return FORMATS[kind] ?? FORMATS.number;
}

export function formatPeriod(date, periodicity) {
  return moment(date).locale('fr').format(periodicity.format);
}

// The tooltip of a bar: the period, then each drawn member from the last
// to the first, with its series name.
export function barTitle(group, measure, periodicity, names) {
  const format = formatter(measure.format);
  let text = `${formatPeriod(group.key, periodicity)}: `;
  for (let i = measure.drawn.length - 1; i >= 0; i--) {
    text += `\n${names[i]} -> ${format(group.value[measure.drawn[i]])}`;
  }
  return text;
}
