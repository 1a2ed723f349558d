// Live trend per station: pressure against its setpoint above, the three temperatures below, over
// the last minutes, drawn with uPlot. The history survives a reload of the page (session storage).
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

  // The temperature axis starts at 0 °C and reaches at least 100 °C (its top a multiple of 20), so
  // the lines keep their places as the fluid heats: a fluid at room temperature is drawn low.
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

  // Colours of the lines; every legend entry differs from every other in colour or in dash.
  const COLOURS = { pressure: '#1565c0', offScale: '#000000', fluid: '#c62828', aux: '#ef6c00',
                    main: '#6a1b9a' };
  const AXIS_SIZE = 58; // both plots: their drawing areas line up, "100 °C" fits beside its tick
  const FONT = '11px sans-serif';
  // The legend shows a dashed line's marker dashed (the setpoint beside the pressure).
  const LEGEND = { show: true, live: false, markers: { dash: (u, i) => (u.series[i].dash ? 'dashed' : 'solid') } };

  // A sample as drawn: null where the controller has no reading it would use (a gap in the line,
  // and no say in the axis's range).
  function cleaned(values) {
    const F = QeloFormat;
    const [p, sp, fluid, aux, main] = values;
    const temp = (v) => (F.validTemperature(v) ? v : null);
    return [F.validPressure(p) ? p : null, Number.isFinite(sp) ? sp : null, temp(fluid), temp(aux), temp(main)];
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
      const line = (label, scale, stroke, w, extra) => Object.assign({ label, scale, stroke, width: w, points: { show: false } }, extra);
      const [t, p, sp, fluid, aux, main, marks] = this.view();
      // Pressure on top, temperatures in a plot of their own below it on the same time axis: a
      // temperature line never lies on the pressure setpoint or its grid.
      this.plot = new uPlot({
        width,
        height: 110,
        legend: LEGEND,
        cursor: { show: false },
        scales: { x: { time: true }, p: { range: () => this.bounds } },
        axes: [
          { show: false },
          { scale: 'p', size: AXIS_SIZE - 14, font: FONT, label: 'pu', labelSize: 14 },
        ],
        series: [
          {},
          line('pressure', 'p', COLOURS.pressure, 2),
          line('setpoint', 'p', COLOURS.pressure, 1, { dash: [6, 4] }),
          { label: 'off scale', scale: 'p', stroke: COLOURS.offScale, width: 0, paths: () => null,
            points: { show: true, size: 6, fill: COLOURS.offScale, stroke: COLOURS.offScale } },
        ],
      }, [t, p, sp, marks], el);
      this.tplot = new uPlot({
        width,
        height: 120,
        legend: LEGEND,
        cursor: { show: false },
        scales: { x: { time: true }, t: { range: (u, min, max) => temperatureBounds(max) } },
        axes: [
          { size: 28, font: FONT, incrs: [1, 2, 5, 10, 15, 30, 60, 120, 300], values: timeTicks, space: 60 },
          // The unit on the ticks, as the pressure axis's title would take room from them.
          { scale: 't', size: AXIS_SIZE, font: FONT, incrs: [10, 20, 25, 50, 100],
            values: (u, splits) => splits.map((v) => v + ' °C') },
        ],
        series: [
          {},
          line('fluid', 't', COLOURS.fluid, 2),
          line('aux', 't', COLOURS.aux, 1),
          line('main', 't', COLOURS.main, 1),
        ],
      }, [t, fluid, aux, main], el);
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

    draw() {
      if (!this.plot) return;
      const [t, p, sp, fluid, aux, main, marks] = this.view();
      this.plot.setData([t, p, sp, marks]);
      this.tplot.setData([t, fluid, aux, main]);
    }

    // One sample of [pressure, setpoint, fluid, aux, main].
    add(tSec, values) {
      const d = this.data;
      d[0].push(tSec);
      cleaned(values).forEach((v, i) => d[i + 1].push(v));
      this.trim(tSec);
      this.save();
      this.draw();
    }

    // Leaves out one series' samples from a time on (index 1 pressure .. 5 main heater): a fault
    // that shows only in a later report (a module seen away) takes back what was drawn meanwhile.
    blank(series, sinceSec) {
      const d = this.data;
      let changed = false;
      for (let j = d[0].length - 1; j >= 0 && d[0][j] >= sinceSec; j--) {
        if (d[series][j] !== null) changed = true;
        d[series][j] = null;
      }
      if (!changed) return;
      this.save();
      this.draw();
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
        if (!Array.isArray(kept) || kept.length !== 6 || !kept.every(Array.isArray)) return;
        const n = kept[0].length;
        if (!kept.every((s) => s.length === n)) return;
        this.data[0] = kept[0];
        for (let i = 1; i < 6; i++) this.data[i] = [];
        // Kept by an older page, a sample may hold a reading it drew: cleaned again here.
        for (let j = 0; j < n; j++) cleaned(kept.slice(1).map((s) => s[j])).forEach((v, i) => this.data[i + 1].push(v));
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
      if (this.plot && w > 0) {
        this.plot.setSize({ width: w, height: 110 });
        this.tplot.setSize({ width: w, height: 120 });
      }
    }
  }

  window.QeloTrends = { Trend, pressureBounds, temperatureBounds, available, COLOURS };
})();
