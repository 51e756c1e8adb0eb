import Component from '@glimmer/component';
import { service } from '@ember/service';
import { modifier } from 'ember-modifier';
import * as d3 from 'd3';
import * as dc from 'dc';
import { formatTimeAxis } from '../utils/locale';
import { formatter, barTitle } from '../utils/report-format';

const UNITS = { year: d3.timeYears, month: d3.timeMonths, day: d3.timeDays, hour: d3.timeHours };

// The bar chart of the loaded report: one bar per period of @loaded's
// periodicity over its period, the measure's first member (the second
// stacked on it for the status shares). Drawn again when the measure or
// the data (@version) change.
export default class ReportChart extends Component {
  @service intl;

  draw = modifier((element, [data, measure, loaded]) => {
    void this.args.version;
    element.replaceChildren();
    const width = element.clientWidth || 600;
    const names = measure.names.map((k) => this.intl.t(k));
    const format = formatter(measure.format);
    const title = (d) => barTitle(d, measure, loaded.periodicity, names);
    const from = loaded.fromDate ?? new Date();
    const to = loaded.toDate ?? new Date();
    const chart = new dc.BarChart(element, 'reports');
    chart
      .width(width)
      .height(width / 2)
      .margins({ top: 50, right: 50, bottom: 50, left: 60 })
      .dimension(data.dimension)
      .group(data.group, names[0], (d) => d.value[measure.drawn[0]])
      .x(d3.scaleTime().domain([from, to]))
      .xUnits(UNITS[loaded.periodicity.unit])
      .barPadding(0.2)
      .elasticY(true)
      .yAxisPadding(0)
      .renderHorizontalGridLines(true)
      .brushOn(false)
      .transitionDuration(0);
    if (measure.drawn.length > 1) {
      chart.stack(data.group, names[1], (d) => d.value[measure.drawn[1]]);
    }
    chart.title(title);
    for (const name of names) chart.title(name, title);
    chart.yAxis().tickFormat(format);
    chart.xAxis().tickFormat(formatTimeAxis);
    chart.render();
    return () => {
      dc.chartRegistry.deregister(chart, 'reports');
      element.replaceChildren();
    };
  });

  <template>
    <div
      class="pm-report-chart"
      data-test-chart
      {{this.draw @data @measure @loaded @version}}
    ></div>
  </template>
}
