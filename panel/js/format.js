// How controller values read on the page: the invalid-reading marker, units, on/off states.
(function () {
  'use strict';

  const INVALID = 999; // the controller's "no valid reading" marker in rounded states

  function isReading(v) {
    return typeof v === 'number' && Number.isFinite(v) && v !== INVALID;
  }

  // A measured value, or "no reading" for the marker and anything that is not a number.
  function reading(v, unit) {
    if (!isReading(v)) return 'no reading';
    return v + (unit ? ' ' + unit : '');
  }

  function setting(v, unit) {
    if (typeof v !== 'number' || !Number.isFinite(v)) return v === undefined ? '–' : String(v);
    const text = Number.isInteger(v) ? String(v) : String(Math.round(v * 1000) / 1000);
    return text + (unit ? ' ' + unit : '');
  }

  function onOff(v) {
    if (v === undefined) return '–';
    return v ? 'ON' : 'off';
  }

  // The controller's clock text (local time of the browser, as the controller keeps no zone).
  function clockText(d) {
    const p = (n, w) => String(n).padStart(w || 2, '0');
    return p(d.getFullYear(), 4) + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' +
           p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());
  }

  window.QeloFormat = { INVALID, isReading, reading, setting, onOff, clockText };
})();
