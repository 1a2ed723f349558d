// Live trend per station: pressure against its setpoint, and the three temperatures, over the
// last minutes, drawn with uPlot.
(function () {
  'use strict';

  const WINDOW_S = 300;

  class Trend {
    constructor(el) {
      this.data = [[], [], [], [], [], []]; // time, pressure, setpoint, fluid, aux, main
      const width = Math.max(200, el.clientWidth || 300);
      this.plot = new uPlot({
        width,
        height: 150,
        legend: { show: true, live: false },
        cursor: { show: false },
        scales: { x: { time: true }, p: {}, t: {} },
        axes: [
          { size: 28, font: '11px sans-serif' },
          { scale: 'p', size: 38, font: '11px sans-serif', label: 'pu', labelSize: 12 },
          { scale: 't', side: 1, size: 38, font: '11px sans-serif', label: '°C', labelSize: 12,
            grid: { show: false } },
        ],
        series: [
          {},
          { label: 'pressure', points: { show: false }, scale: 'p', stroke: '#1565c0', width: 2 },
          { label: 'setpoint', points: { show: false }, scale: 'p', stroke: '#1565c0', dash: [6, 4], width: 1 },
          { label: 'fluid', points: { show: false }, scale: 't', stroke: '#c62828', width: 2 },
          { label: 'aux', points: { show: false }, scale: 't', stroke: '#ef6c00', width: 1 },
          { label: 'main', points: { show: false }, scale: 't', stroke: '#6a1b9a', width: 1 },
        ],
      }, this.data, el);
      this.el = el;
    }

    // One sample; null where the controller has no valid reading (a gap, not a spike).
    add(tSec, values) {
      const d = this.data;
      d[0].push(tSec);
      values.forEach((v, i) => d[i + 1].push(QeloFormat.isReading(v) ? v : null));
      while (d[0].length && d[0][0] < tSec - WINDOW_S) for (const s of d) s.shift();
      this.plot.setData(d);
    }

    resize() {
      const w = this.el.clientWidth;
      if (w > 0) this.plot.setSize({ width: w, height: 150 });
    }
  }

  window.QeloTrends = { Trend };
})();
