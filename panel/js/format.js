// How controller values read on the page: which readings the controller itself takes as valid,
// units, on/off states.
(function () {
  'use strict';

  const INVALID = 999; // the controller's "no valid reading" marker in rounded states
  // The pressure loop takes a pressure only strictly inside ±500 pu (its MAX_PRESSURE and the
  // fixed lower limit); beyond it, it stops both pumps. A pressure sensor that gives no signal, or
  // the analog module behind it taken away, reads far outside (-1248 pu, -1171 pu), or 999.
  const PRESSURE_LIMIT = 500;

  function isNumber(v) {
    return typeof v === 'number' && Number.isFinite(v);
  }

  // Any reading but the marker.
  function isReading(v) {
    return isNumber(v) && v !== INVALID;
  }

  // A pressure the controller controls on.
  function validPressure(v) {
    return isNumber(v) && v > -PRESSURE_LIMIT && v < PRESSURE_LIMIT;
  }

  // A temperature the controller uses: it stores 999 for a sensor below its zero point or an
  // absent module, and its watchdog ignores anything from 999 up.
  function validTemperature(v) {
    return isNumber(v) && v >= 0 && v < INVALID;
  }

  // The rule for a reported key: pressures and temperatures by their own limits, anything else
  // (switches) by the marker.
  function validFor(key, v) {
    if (/^Pressure\d_STATE$/.test(key)) return validPressure(v);
    if (/Temperature\d_STATE$/.test(key)) return validTemperature(v);
    return isReading(v);
  }

  // A measured value, or "no reading" where the controller has none it would use.
  function reading(v, unit, key) {
    const ok = key ? validFor(key, v) : isReading(v);
    if (!ok) return 'no reading';
    return v + (unit ? ' ' + unit : '');
  }

  // What the controller reported in place of a reading, for a tooltip.
  function invalidDetail(key, v) {
    if (v === undefined) return '';
    if (/^Pressure\d_STATE$/.test(key)) {
      return 'reported ' + v + ' pu: the controller uses a pressure only between −' + PRESSURE_LIMIT +
             ' and ' + PRESSURE_LIMIT + ' pu';
    }
    return 'reported ' + v + ': no valid reading';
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

  window.QeloFormat = { INVALID, PRESSURE_LIMIT, isReading, validPressure, validTemperature, validFor,
                        reading, invalidDetail, setting, onOff, clockText };
})();
