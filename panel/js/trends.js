// Live trend per station: pressure against its setpoint, and the three temperatures, over the
// last minutes, drawn with uPlot. The history survives a reload of the page (session storage).
(function () {
  'use strict';

  const WINDOW_S = 300;
  const available = typeof window.uPlot === 'function';

  // The pressure axis: around the setpoint, widened to take the current reading, so that a
  // start-up peak does not flatten the setpoint line. Values beyond it are drawn on its edge and
  // marked. (The one place that sets the pressure axis's bounds.)
  function pressureBounds(setpoint, reading) {
    const sp = Number.isFinite(setpoint) ? setpoint : 0;
    const half = Math.max(20, Math.abs(sp));
    let lo = sp - half;
    let hi = sp + half;
    if (Number.isFinite(reading)) {
      lo = Math.min(lo, reading - 5);
      hi = Math.max(hi, reading + 5);
    }
    return [Math.floor(lo / 5) * 5, Math.ceil(hi / 5) * 5];
  }

  // The temperature axis starts at 0 °C and reaches at least 100 °C (its top a multiple of 20):
  // a fluid at room temperature is drawn low, not across the middle where the pressure setpoint
  // and its grid lines are, so a flat 20 °C line is not read as a pressure.
  function temperatureBounds(highest) {
    const top = Number.isFinite(highest) ? Math.ceil((highest + 1) / 20) * 20 : 0;
    return [0, Math.max(100, top)];
  }

  function two(n) {
    return String(n).padStart(2, '0');
  }

  // Whole seconds on the time axis, as the wall clock shows them.
  function timeTicks(u, splits) {
    return splits.map((s) => {
      const d = new Date(s * 1000);
      return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
    });
  }

  function storageKey(el) {
    return 'qelo.trend.' + (el.dataset.station || el.id || '');
  }

  class Trend {
    constructor(el) {
      this.el = el;
      this.data = [[], [], [], [], [], []]; // time, pressure, setpoint, fluid, aux, main
      this.restore();
      if (!available) {
        el.classList.add('no-trend');
        el.append(Object.assign(document.createElement('p'), {
          className: 'notice',
          textContent: 'Trends unavailable: the panel\'s plotting library (uPlot) is missing. ' +
                       'Install it with "cd panel && npm ci" and reload the page.',
        }));
        return;
      }
      const width = Math.max(200, el.clientWidth || 300);
      this.plot = new uPlot({
        width,
        height: 150,
        legend: { show: true, live: false },
        cursor: { show: false },
        scales: {
          x: { time: true },
          p: { range: () => this.bounds },
          t: { range: (u, min, max) => temperatureBounds(max) },
        },
        axes: [
          { size: 28, font: '11px sans-serif', incrs: [1, 2, 5, 10, 15, 30, 60, 120, 300],
            values: timeTicks, space: 60 },
          { scale: 'p', size: 38, font: '11px sans-serif', label: 'pu', labelSize: 12 },
          // The unit on the ticks: uPlot turns a right-hand axis title on its side.
          { scale: 't', side: 1, size: 44, font: '11px sans-serif', grid: { show: false }, incrs: [10, 20, 25, 50, 100],
            values: (u, splits) => splits.map((v) => v + ' °C') },
        ],
        series: [
          {},
          { label: 'pressure', points: { show: false }, scale: 'p', stroke: '#1565c0', width: 2 },
          { label: 'setpoint', points: { show: false }, scale: 'p', stroke: '#1565c0', dash: [6, 4], width: 1 },
          { label: 'fluid', points: { show: false }, scale: 't', stroke: '#c62828', width: 2 },
          { label: 'aux', points: { show: false }, scale: 't', stroke: '#ef6c00', width: 1 },
          { label: 'main', points: { show: false }, scale: 't', stroke: '#6a1b9a', width: 1 },
          { label: 'off scale', scale: 'p', stroke: '#b71c1c', width: 0, paths: () => null,
            points: { show: true, size: 6, fill: '#b71c1c', stroke: '#b71c1c' } },
        ],
      }, this.view(), el);
    }

    // The drawn data: pressure clipped to the axis, the clipped samples marked on its edge.
    view() {
      const d = this.data;
      const n = d[0].length;
      this.bounds = pressureBounds(n ? d[2][n - 1] : null, n ? d[1][n - 1] : null);
      const [lo, hi] = this.bounds;
      const p = d[1].map((v) => (v === null ? null : Math.min(hi, Math.max(lo, v))));
      const marks = d[1].map((v) => (v === null ? null : v > hi ? hi : v < lo ? lo : null));
      this.clipped = marks.some((v) => v !== null);
      this.el.classList.toggle('clipped', this.clipped);
      return [d[0], p, d[2], d[3], d[4], d[5], marks];
    }

    // One sample; null where the controller has no valid reading (a gap, not a spike).
    add(tSec, values) {
      const d = this.data;
      d[0].push(tSec);
      values.forEach((v, i) => d[i + 1].push(QeloFormat.isReading(v) ? v : null));
      this.trim(tSec);
      this.save();
      if (this.plot) this.plot.setData(this.view());
    }

    trim(tSec) {
      const d = this.data;
      while (d[0].length && d[0][0] < tSec - WINDOW_S) for (const s of d) s.shift();
    }

    save() {
      try {
        sessionStorage.setItem(storageKey(this.el), JSON.stringify(this.data.slice(0, 6)));
      } catch (e) {
        // A full or refused storage only costs the history on the next reload.
      }
    }

    restore() {
      try {
        const kept = JSON.parse(sessionStorage.getItem(storageKey(this.el)) || 'null');
        if (!Array.isArray(kept) || kept.length !== 6) return;
        for (let i = 0; i < 6; i++) this.data[i] = kept[i];
        this.trim(Date.now() / 1000);
      } catch (e) {
        // Unreadable history: start afresh.
      }
    }

    samples() {
      return this.data[0].length;
    }

    resize() {
      const w = this.el.clientWidth;
      if (this.plot && w > 0) this.plot.setSize({ width: w, height: 150 });
    }
  }

  window.QeloTrends = { Trend, pressureBounds, temperatureBounds, available };
})();
