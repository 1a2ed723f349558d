// Twin only: the simulated plant's true values beside the controller's readings, and the
// twin's fault actions, through the twin's control endpoint (the origin that served the page).
(function () {
  'use strict';

  const F = QeloFormat;
  let plant = null;
  let controller = {};
  let log = () => {};
  let shownModules = '';

  async function detect() {
    if (location.protocol !== 'http:' && location.protocol !== 'https:') return null;
    try {
      const res = await fetch('panel-config', { cache: 'no-store' });
      if (!res.ok) return null;
      const cfg = await res.json();
      return cfg && cfg.twin ? cfg : null;
    } catch (e) {
      return null;
    }
  }

  async function act(action, label) {
    const body = JSON.stringify(action);
    try {
      const res = await fetch('action', { method: 'POST', body, headers: { 'Content-Type': 'application/json' } });
      const text = await res.text();
      log('twin: ' + (label || body), { ok: res.ok, text, error: 'HTTP ' + res.status + ': ' + text.trim() });
    } catch (e) {
      log('twin: ' + (label || body), { ok: false, error: 'the twin does not answer (' + e.message + ')' });
    }
    poll();
  }

  const num = (v, unit) => (typeof v === 'number' ? (Math.round(v * 10) / 10) + ' ' + unit : '–');

  function render() {
    if (!plant || !plant.stations) return;
    const t = document.getElementById('twin-table');
    const head = ['Station', 'Pressure plant', 'controller', 'Fluid plant', 'controller', 'Aux plant',
                  'controller', 'Main plant', 'controller', 'Relay', 'Faults'];
    const rows = [head.map((h) => '<th>' + h + '</th>').join('')];
    for (const s of plant.stations) {
      const n = s.station;
      const c = (k) => F.reading(controller[k.replace('%d', n)], '', k.replace('%d', n));
      const faults = Object.entries(s.faults || {})
        .filter(([, v]) => v !== 'ok' && v !== false).map(([k, v]) => (v === true ? k : k + ' ' + v));
      const cells = [n, num(s.pressure_pu, 'pu'), c('Pressure%d_STATE'), num(s.fluid_c, '°C'),
                     c('FluidTemperature%d_STATE'), num(s.aux_heater_c, '°C'), c('AUXHeaterTemperature%d_STATE'),
                     num(s.main_heater_c, '°C'), c('MainHeaterTemperature%d_STATE'),
                     s.relay_closed ? 'closed' : 'open', faults.join(', ') || 'none'];
      rows.push(cells.map((x, i) => (i === 0 ? '<th>' : '<td>') + String(x).replace(/</g, '&lt;') + (i === 0 ? '</th>' : '</td>')).join(''));
    }
    t.innerHTML = rows.map((r) => '<tr>' + r + '</tr>').join('');
    // Rebuilt only when the modules change, so a button is never replaced under a finger.
    const modulesKey = JSON.stringify(plant.modules || []);
    if (modulesKey === shownModules) return;
    shownModules = modulesKey;
    const mods = document.getElementById('twin-modules');
    mods.replaceChildren();
    const title = document.createElement('span');
    title.className = 'group-title';
    title.textContent = 'Expansion modules';
    mods.append(title);
    for (const m of plant.modules || []) {
      if (m.kind === 'none') continue;
      const b = document.createElement('button');
      b.textContent = m.position + ' ' + m.kind + (m.present ? ': take out' : ': put back');
      b.className = m.present ? '' : 'stop';
      b.addEventListener('click', () => act({ do: m.present ? 'module_out' : 'module_in', position: m.position }));
      mods.append(b);
    }
  }

  function selectOf(id, options) {
    const s = document.createElement('select');
    s.id = id;
    for (const o of options) s.append(new Option(String(o), String(o)));
    return s;
  }

  function row(title, controls, buttons) {
    const div = document.createElement('div');
    div.className = 'group';
    const t = document.createElement('span');
    t.className = 'group-title';
    t.textContent = title;
    div.append(t, ...controls);
    for (const [label, fn, cls, title] of buttons) {
      const b = document.createElement('button');
      b.textContent = label;
      if (cls) b.className = cls;
      if (title) b.title = title;
      b.addEventListener('click', fn);
      div.append(b);
    }
    return div;
  }

  function buildActions(confirmAction) {
    const box = document.getElementById('twin-actions');
    const v = (id) => document.getElementById(id).value;
    const st = (id) => Number(v(id));
    box.append(
      row('Sensor', [selectOf('tw-sensor-station', [1, 2, 3, 4]),
                     selectOf('tw-sensor', ['pressure', 'fluid', 'aux_heater', 'main_heater']),
                     selectOf('tw-sensor-state', ['disconnected', 'stuck', 'ok'])],
          [['Apply', () => act({ do: 'sensor', station: st('tw-sensor-station'), sensor: v('tw-sensor'), state: v('tw-sensor-state') })]]),
      // A welded SSR conducts whatever the controller drives it with: the element heats, dry, while
      // the heater relays are closed, until the watchdog latches the overheat.
      row('Heater fault', [selectOf('tw-oh-station', [1, 2, 3, 4]), selectOf('tw-oh-heater', ['main', 'aux'])],
          [['Weld SSR: heater stays on', () => act({ do: 'overheat', station: st('tw-oh-station'), heater: v('tw-oh-heater'), state: 'on' }), 'danger',
            'The heater\'s SSR stays on whatever the controller commands: the element heats dry while the heater relays are closed, until the controller latches OVERHEAT'],
           ['Repair SSR', () => act({ do: 'overheat', station: st('tw-oh-station'), heater: v('tw-oh-heater'), state: 'off' }), '', 'The SSR follows the controller again']]),
      row('Switch', [selectOf('tw-sw-bar', [1, 2, 3, 4]), selectOf('tw-sw', ['up', 'wipe', 'down', 'home', 'limit']),
                     selectOf('tw-sw-state', ['open', 'closed', 'ok'])],
          [['Apply', () => act({ do: 'switch', bar: st('tw-sw-bar'), switch: v('tw-sw'), state: v('tw-sw-state') })]]),
      row('Controller', [],
          [['Power cycle', async () => {
            if (await confirmAction('Power the controller off for 1 s and on again?')) act({ do: 'power_cycle', off: '1s' });
          }, 'danger'],
           ['Reset', async () => {
             if (await confirmAction('Restart the controller as its watchdog would?')) act({ do: 'reset' });
           }]]));
  }

  async function poll() {
    try {
      const res = await fetch('state', { cache: 'no-store' });
      if (res.ok) {
        plant = await res.json();
        render();
      }
    } catch (e) {
      // The twin stopped: the connection indicator (the controller link) says so.
    }
  }

  let started = false;
  async function start(logFn, confirmAction) {
    if (started || !(await detect())) return;
    started = true;
    log = logFn;
    document.getElementById('twin').hidden = false;
    buildActions(confirmAction);
    const loop = async () => {
      await poll();
      setTimeout(loop, 1000);
    };
    loop();
  }

  window.QeloTwin = {
    detect,
    start,
    controllerValues: (v) => {
      controller = v;
      render();
    },
    state: () => plant,
  };
})();
