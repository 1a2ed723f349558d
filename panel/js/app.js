// The operator panel: station cards, commands, print bar, system settings and the reply log,
// fed by the periodic reports of the controller.
(function () {
  'use strict';

  const F = QeloFormat;
  const STATIONS = [1, 2, 3, 4];
  const $ = (sel, root) => (root || document).querySelector(sel);
  const el = (tag, attrs, ...kids) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) {
      if (k === 'class') e.className = v;
      else if (k === 'text') e.textContent = v;
      else if (k.startsWith('data-')) e.setAttribute(k, v);
      else e[k] = v;
    }
    for (const k of kids) e.append(k);
    return e;
  };

  // The settings of the controller's protocol schema (js/protocol-schema.js, generated from the
  // firmware's key table and station mode table).
  const SETTINGS = window.QELO_PROTOCOL_SCHEMA.$defs.command.properties;
  // Modes: the controller's station mode table (the schema's x-modes: each mode's text and what
  // it does), each with the panel's label and the question asked first (none for a mode not
  // named here: its text is its label).
  const MODE_DOES = SETTINGS['Station1_MODE']['x-modes'];
  const modeDoes = (mode, what) => (MODE_DOES[mode] || []).includes(what);
  const MODE_VIEW = {
    PURGE: ['PURGE', 'PURGE pumps fluid through station %d at the purge speed.'],
    FLUSH: ['FLUSH', 'FLUSH pumps flush fluid through station %d and opens its bypass.'],
    DRAIN: ['DRAIN', 'DRAIN empties station %d into the waste.'],
    I: ['Inlet 100%', 'Inlet pump of station %d to 100 %.'],
    O: ['Outlet 100%', 'Outlet pump of station %d to 100 %: it empties the station.'],
    V: ['Waste valve', 'Opens the waste valve of station %d: it empties the station.'],
    MHTR: ['Main heater test', 'Pulses the main heater of station %d three times.'],
    AHTR: ['Aux heater test', 'Pulses the aux heater of station %d three times.'],
  };
  // [word, label, question asked first (null: none)]
  const MODES = Object.keys(MODE_DOES).map((word) => [word, ...(MODE_VIEW[word] || [word, null])]);

  // Editable values: key (%d: station), label, step. Units and bounds come from the schema.
  function limits(pattern) {
    const p = SETTINGS[pattern.replace('%d', '1')];
    return { unit: p['x-unit'] || '', min: p.minimum, max: p.maximum };
  }
  const STATION_SETPOINTS = [
    ['Pressure%d_SETPOINT', 'Pressure', 0.1],
    ['Flow%d_SETPOINT', 'Flow', 0.1],
    ['FluidTemperature%d_SETPOINT', 'Fluid temperature', 0.1],
    ['P%d_SETPOINT', 'P gain', 0.001],
    ['I%d_SETPOINT', 'I gain', 0.0001],
    ['PID_TRIM_LO%d_SETPOINT', 'Trim low', 1],
    ['PID_TRIM_HI%d_SETPOINT', 'Trim high', 1],
  ];
  const BAR_SETPOINTS = [
    ['LiftWipe_SETPOINT', 'Lift wipe', 1],
    ['LiftDown_SETPOINT', 'Lift down', 1],
    ['TraySpit_SETPOINT', 'Tray spit', 1],
    ['TrayExtend_SETPOINT', 'Tray extend', 1],
  ];
  const SYSTEM_SETPOINTS = [
    ['MAX_HEATER_TEMP_C', 'Heater limit', 0.1],
    ['PurgeSpeed_SETPOINT', 'Purge speed', 0.1],
    ['FlushSpeed_SETPOINT', 'Flush speed', 0.1],
  ];

  const values = {}; // every key the controller reported, latest value
  const cards = {};
  const trends = {};
  const startMs = Date.now();

  // ---------------------------------------------------------------- replies and confirmation
  function logReply(body, r) {
    const li = el('li', { class: r.ok ? 'ok' : 'err' },
                  el('time', { text: new Date().toLocaleTimeString([], { hour12: false }) }),
                  el('code', { class: 'sent', text: body }),
                  el('span', { class: 'got', text: r.ok ? r.text.trim() : r.error }));
    const log = $('#reply-log');
    log.prepend(li);
    while (log.children.length > 30) log.lastChild.remove();
  }

  function confirmAction(text) {
    const dlg = $('#confirm');
    $('#confirm-text').textContent = text;
    return new Promise((resolve) => {
      dlg.addEventListener('close', () => resolve(dlg.returnValue === 'ok'), { once: true });
      dlg.returnValue = '';
      dlg.showModal();
    });
  }

  async function send(obj, refresh) {
    const body = JSON.stringify(obj);
    const r = await link.command(body);
    logReply(body, r);
    if (r.ok && r.json && typeof r.json === 'object') absorb(r.json);
    if (refresh) link.refresh(refresh);
    return r;
  }

  // ---------------------------------------------------------------- setpoint rows
  function setpointRow(key, label, unit, min, max, step) {
    const now = el('span', { class: 'sp-now', text: '–' });
    const input = el('input', { type: 'number', min, max, step, required: true,
                                'data-key': key });
    input.setAttribute('aria-label', label + ' new value');
    const form = el('form', { class: 'sp-row', 'data-key': key },
                    el('label', { text: label }), now,
                    el('span', { class: 'sp-range', text: min + '…' + max + (unit ? ' ' + unit : '') }),
                    input, el('button', { type: 'submit', text: 'Set' }));
    form.noValidate = true; // the page's own check below says what is wrong, in the reply log
    form.addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const v = Number(input.value);
      if (input.value === '' || !Number.isFinite(v) || v < min || v > max) {
        logReply(key, { ok: false, error: label + ' must be from ' + min + ' to ' + max + (unit ? ' ' + unit : '') });
        return;
      }
      const r = await send({ [key]: v, GET: key });
      if (r.ok) input.value = '';
    });
    return { form, show: (v) => (now.textContent = F.setting(v, unit)) };
  }
  const setpointViews = {}; // key -> show()

  function addSetpoints(container, list, station) {
    for (const [pattern, label, step] of list) {
      const key = station ? pattern.replace('%d', station) : pattern;
      const { unit, min, max } = limits(pattern);
      const row = setpointRow(key, label, unit, min, max, step);
      setpointViews[key] = row.show;
      container.append(row.form);
    }
  }

  // ---------------------------------------------------------------- station cards
  function buildCard(n) {
    const field = (name, label) => el('div', { class: 'field' }, el('span', { class: 'label', text: label }),
                                      el('span', { class: 'value', 'data-f': name, text: '–' }));
    const modeButtons = el('div', { class: 'modes' });
    for (const [word, label, question] of MODES) {
      const b = el('button', { text: label, 'data-mode': word,
                               class: modeDoes(word, 'regulates') ? 'run' : MODE_DOES[word].length ? '' : 'stop' });
      b.addEventListener('click', async () => {
        if (question && !(await confirmAction(question.replace('%d', n) + ' Set station ' + n + ' to ' + word + '?'))) return;
        send({ ['Station' + n + '_MODE']: word }, 'OP_SETTINGS');
      });
      modeButtons.append(b);
    }
    const idForm = el('form', { class: 'sp-row' }, el('label', { text: 'Name' }),
                      el('input', { type: 'text', maxLength: 19, placeholder: 'station name' }),
                      el('button', { type: 'submit', text: 'Set' }));
    idForm.addEventListener('submit', (ev) => {
      ev.preventDefault();
      const key = 'StationID' + n;
      send({ [key]: idForm.querySelector('input').value, GET: key }).then((r) => {
        if (r.ok) idForm.querySelector('input').value = '';
      });
    });
    const setpoints = el('div', { class: 'setpoints' });
    addSetpoints(setpoints, STATION_SETPOINTS, n);
    setpoints.append(idForm);
    const trendBox = el('div', { class: 'trend', 'data-station': String(n) });
    const card = el('article', { class: 'card', id: 'station-' + n },
      el('header', {}, el('h2', { text: 'Station ' + n }),
         el('span', { class: 'station-id', 'data-f': 'id' }),
         el('span', { class: 'mode', 'data-f': 'mode', text: '–' })),
      el('div', { class: 'fields' },
         field('pressure', 'Pressure'), field('pressure_sp', 'setpoint'),
         field('fluid', 'Fluid'), field('fluid_sp', 'setpoint'),
         field('aux', 'Aux heater'), field('aux_on', 'aux SSR'),
         field('main', 'Main heater'), field('main_on', 'main SSR'),
         field('pump_in', 'Inlet pump'), field('pump_out', 'Outlet pump'),
         field('limit', 'heater limit')),
      el('p', { class: 'card-warning', 'data-f': 'warning', role: 'alert', hidden: '' }),
      trendBox, modeButtons,
      el('details', {}, el('summary', { text: 'Setpoints' }), setpoints));
    $('#stations').append(card);
    cards[n] = card;
    trends[n] = new QeloTrends.Trend(trendBox);
  }

  function showField(n, name, text, cls) {
    const f = cards[n].querySelector('[data-f="' + name + '"]');
    f.textContent = text;
    f.classList.toggle('invalid', text === 'no reading');
    if (cls !== undefined) f.dataset.state = cls;
    return f;
  }

  // A station's digital module is away when its switches read 999. The main heater's input is on
  // the same module: the controller then reads about 110.7 °C there, no measurement, and holds the
  // main heater off as too hot.
  function digitalAway(n) {
    return values['LiftUpSwitch' + n + '_STATE'] === F.INVALID;
  }

  // Whether a reported reading is one to show and draw.
  function valid(n, key) {
    const k = key.replace('%d', n);
    if (k.startsWith('MainHeaterTemperature') && digitalAway(n)) return false;
    return F.validFor(k, values[k]);
  }

  // A reading, or "no reading" where the controller would not use it (with what it reported).
  function showReading(n, name, key, unit) {
    const k = key.replace('%d', n);
    const v = values[k];
    const ok = v === undefined || valid(n, key);
    showField(n, name, v === undefined ? '–' : ok ? F.reading(v, unit, k) : 'no reading').title =
      ok ? '' : digitalAway(n) && name === 'main' ? 'reported ' + v + ' °C: its digital module is away, so this is no measurement'
                                                 : F.invalidDetail(k, v);
  }

  // The heater relays of all stations follow one rule on the controller (not reported): closed
  // while any station runs and no overheat is latched. One state for the whole system.
  function relayText() {
    const anyRun = STATIONS.some((n) => modeDoes(values['Station' + n + '_MODE'], 'regulates'));
    if (values.OVERHEAT === 1) return 'open (overheat)';
    return anyRun ? 'closed' : 'open';
  }

  // What the controller does about a sensor without a valid reading: in RUN the pressure loop
  // stops both pumps and the heater controls switch their heaters off; PURGE and FLUSH stop the
  // inlet pump only on a high reading (the marker 999); outside RUN the heaters are off anyway.
  const SENSORS = [
    { key: 'Pressure%d_STATE', field: 'pressure', name: 'Pressure sensor',
      run: 'both pumps stopped', idle: 'RUN would keep both pumps stopped' },
    { key: 'FluidTemperature%d_STATE', field: 'fluid', name: 'Fluid temperature sensor',
      run: 'both heaters off', idle: 'RUN would keep both heaters off' },
    { key: 'AUXHeaterTemperature%d_STATE', field: 'aux', name: 'Aux heater temperature sensor',
      run: 'aux heater off', idle: 'RUN would keep the aux heater off' },
    { key: 'MainHeaterTemperature%d_STATE', field: 'main', name: 'Main heater temperature sensor',
      run: 'main heater off', idle: 'RUN would keep the main heater off' },
  ];

  function sensorConsequence(sensor, mode, v) {
    if (modeDoes(mode, 'regulates')) return sensor.run;
    if (sensor.field === 'pressure' && modeDoes(mode, 'feeds-to-limit')) {
      return v >= F.PRESSURE_LIMIT ? 'inlet pump stopped'
                                   : 'the inlet pump runs on: ' + mode + ' stops it only on a high reading';
    }
    return sensor.idle;
  }

  // One line per sensor the controller has no valid reading of.
  function sensorWarnings(n) {
    const mode = values['Station' + n + '_MODE'];
    const lines = [];
    for (const s of SENSORS) {
      const v = values[s.key.replace('%d', n)];
      if (v === undefined || valid(n, s.key)) continue;
      const why = s.field === 'main' && digitalAway(n) && F.validTemperature(v) ? ' (digital module away)' : '';
      lines.push(s.name + ': no reading' + why + ' – ' + sensorConsequence(s, mode, v) + '.');
    }
    return lines;
  }

  function renderStations() {
    for (const n of STATIONS) {
      const v = (k) => values[k.replace('%d', n)];
      const mode = v('Station%d_MODE');
      showField(n, 'mode', mode === undefined ? '–' : mode, mode);
      showField(n, 'id', v('StationID%d') || '');
      showReading(n, 'pressure', 'Pressure%d_STATE', 'pu');
      showField(n, 'pressure_sp', F.setting(v('Pressure%d_SETPOINT'), 'pu'));
      showReading(n, 'fluid', 'FluidTemperature%d_STATE', '°C');
      showField(n, 'fluid_sp', F.setting(v('FluidTemperature%d_SETPOINT'), '°C'));
      showReading(n, 'aux', 'AUXHeaterTemperature%d_STATE', '°C');
      showReading(n, 'main', 'MainHeaterTemperature%d_STATE', '°C');
      showField(n, 'aux_on', F.onOff(v('AUXHeater%d_STATE')), v('AUXHeater%d_STATE') ? 'on' : 'off');
      showField(n, 'main_on', F.onOff(v('MainHeater%d_STATE')), v('MainHeater%d_STATE') ? 'on' : 'off');
      showField(n, 'pump_in', F.setting(v('InputPumpSpeed%d_STATE'), '%'));
      showField(n, 'pump_out', F.setting(v('OutputPumpSpeed%d_STATE'), '%'));
      const lines = sensorWarnings(n);
      const w = cards[n].querySelector('[data-f="warning"]');
      if (w.textContent !== lines.join('')) w.replaceChildren(...lines.map((t) => el('span', { text: t })));
      w.hidden = !lines.length;
      cards[n].classList.toggle('warned', lines.length > 0);
      showField(n, 'limit', F.setting(values.MAX_HEATER_TEMP_C, '°C'));
      for (const b of cards[n].querySelectorAll('[data-mode]')) {
        const on = b.dataset.mode === mode;
        b.classList.toggle('active', on);
        b.setAttribute('aria-pressed', on ? 'true' : 'false');
      }
    }
    const relays = $('#relays');
    relays.textContent = 'Heater relays: ' + relayText();
    relays.dataset.state = relayText().split(' ')[0];
  }

  // ---------------------------------------------------------------- print bar
  const SWITCHES = [['LiftUpSwitch', 'Up'], ['LiftWipeSwitch', 'Wipe'], ['LiftDownSwitch', 'Down'],
                    ['StepperHomeSwitch', 'Home'], ['StepperLimitSwitch', 'Limit']];
  function renderPrintBar() {
    const t = $('#pb-table');
    t.replaceChildren();
    const head = el('tr', {}, el('th', { text: 'Bar' }));
    for (const [, label] of SWITCHES) head.append(el('th', { text: label }));
    head.append(el('th', { text: 'Bypass' }), el('th', { text: 'Lift pos' }), el('th', { text: 'Tray pos' }));
    t.append(head);
    for (const n of STATIONS) {
      const row = el('tr', {}, el('th', { text: String(n) }));
      for (const [k] of SWITCHES) {
        // 999: the digital module behind the switch is away.
        const v = values[k + n + '_STATE'];
        const cell = v === undefined ? el('td', { text: '–' })
          : !F.isReading(v) ? el('td', { class: 'lamp invalid', text: '?', title: 'no reading: its digital module is away' })
          : el('td', { class: 'lamp', 'data-on': v ? '1' : '0', text: v ? '●' : '○' });
        row.append(cell);
      }
      const bp = values['bypassValve' + n + '_STATE'];
      row.append(el('td', { text: bp === undefined ? '–' : bp ? 'open' : 'closed' }),
                 el('td', { text: F.setting(values['LiftPos' + n + '_STATE']) }),
                 el('td', { text: F.setting(values['TrayPos' + n + '_STATE']) }));
      t.append(row);
    }
  }

  function wirePrintBar() {
    for (const b of document.querySelectorAll('[data-stepper]')) {
      b.addEventListener('click', () => send({ id: 'stepper', cmd: b.dataset.stepper }, 'PB_STATES'));
    }
    for (const b of document.querySelectorAll('[data-motion]')) {
      b.addEventListener('click', () => send({ id: 'motion', cmd: b.dataset.motion }, 'PB_STATES'));
    }
    for (const b of document.querySelectorAll('[data-actuator]')) {
      const cmd = b.dataset.actuator;
      b.addEventListener('click', () => send(cmd === 'safeExtend' ? { id: 'actuator', cmd }
                                                                   : { id: 'actuator', cmd, axis: 1 }));
    }
    const axis = $('#jog-axis');
    for (let a = 1; a <= 8; a++) axis.append(el('option', { value: a, text: String(a) }));
    for (const b of document.querySelectorAll('[data-jog]')) {
      b.addEventListener('click', () => {
        const steps = Math.round(Number($('#jog-steps').value));
        const cmd = { id: 'stepper', cmd: b.dataset.jog, axis: Number(axis.value) };
        if (b.dataset.jog !== 'stop') {
          if (!(steps >= 1 && steps <= 100000)) {
            logReply('jog', { ok: false, error: 'jog steps must be from 1 to 100000' });
            return;
          }
          cmd.value = steps;
        }
        send(cmd, 'PB_STATES');
      });
    }
    addSetpoints($('#pb-setpoints'), BAR_SETPOINTS);
  }

  // ---------------------------------------------------------------- system
  function renderSystem() {
    $('#system-id').textContent = values.SystemID ? '· ' + values.SystemID : '';
    $('#sw-rev').textContent = values.SoftwareRev || '–';
    $('#rtc').textContent = values.RTC_SETUP || '–';
    const ip = [1, 2, 3, 4].map((i) => values['IP' + i + '_SETUP']);
    $('#ip-now').textContent = ip.every((x) => x !== undefined) ? 'now ' + ip.join('.') : '';
    $('#alarm').hidden = !values.OVERHEAT;
    document.body.classList.toggle('overheat', !!values.OVERHEAT);
  }

  function wireSystem() {
    $('#set-clock').addEventListener('click', () => send({ RTC_SETUP: F.clockText(new Date()) }, 'SYS_SETTINGS'));
    setInterval(() => ($('#browser-clock').textContent = F.clockText(new Date())), 1000);
    const sys = $('#sys-setpoints');
    addSetpoints(sys, SYSTEM_SETPOINTS);
    const idForm = el('form', { class: 'sp-row' }, el('label', { text: 'SystemID' }),
                      el('input', { type: 'text', maxLength: 19, placeholder: 'system name' }),
                      el('button', { type: 'submit', text: 'Set' }));
    idForm.addEventListener('submit', (ev) => {
      ev.preventDefault();
      send({ SystemID: idForm.querySelector('input').value, GET: 'SystemID' });
    });
    sys.append(idForm);
    $('#ip-form').addEventListener('submit', async (ev) => {
      ev.preventDefault();
      const oct = [...ev.target.querySelectorAll('input')].map((i) => Number(i.value));
      if (!oct.every((o) => Number.isInteger(o) && o >= 0 && o <= 255)) {
        logReply('IP', { ok: false, error: 'each part of the address must be from 0 to 255' });
        return;
      }
      if (!(await confirmAction('From its next start the controller answers on ' + oct.join('.') + '. Save?'))) return;
      send({ IP1_SETUP: oct[0], IP2_SETUP: oct[1], IP3_SETUP: oct[2], IP4_SETUP: oct[3] }, 'SYS_SETTINGS');
    });
    $('#reboot').addEventListener('click', async () => {
      if (await confirmAction('REBOOT restarts the controller: every station stops. Reboot now?')) send({ REBOOT: 1 });
    });
    $('#alarm-ack').addEventListener('click', () => send({ OVERHEAT: 0, GET: 'OVERHEAT' }, 'OVERHEAT'));
    $('#run-all').addEventListener('click', () => send({ RunALL_MODE: '1' }, 'OP_SETTINGS'));
    $('#stop-all').addEventListener('click', () => send({ RunALL_MODE: '0' }, 'OP_SETTINGS'));
  }

  // ---------------------------------------------------------------- reports
  function absorb(json) {
    if (!json || typeof json !== 'object') return;
    Object.assign(values, json);
    for (const [k, show] of Object.entries(setpointViews)) if (k in json) show(json[k]);
    renderStations();
    renderSystem();
    if (Object.keys(json).some((k) => /Switch|Pos\d_STATE|bypassValve/.test(k))) renderPrintBar();
  }

  // When the print-bar report last showed each station's digital module in place (seconds).
  const digitalSeen = {};

  function onReport(select, json) {
    absorb(json);
    if (select === 'PB_STATES') {
      const now = Date.now() / 1000;
      for (const n of STATIONS) {
        // Seen away now: the main heater samples since it was last seen in place were no
        // measurements either.
        if (!digitalAway(n)) digitalSeen[n] = now;
        else if (digitalSeen[n] !== undefined) {
          trends[n].blank(5, digitalSeen[n]);
          delete digitalSeen[n];
        }
      }
    }
    if (select === 'OP_SETTINGS') {
      const t = (Date.now() - startMs) / 1000 + startMs / 1000;
      for (const n of STATIONS) {
        const v = (k) => json[k.replace('%d', n)];
        const main = digitalAway(n) ? null : v('MainHeaterTemperature%d_STATE');
        trends[n].add(t, [v('Pressure%d_STATE'), v('Pressure%d_SETPOINT'), v('FluidTemperature%d_STATE'),
                          v('AUXHeaterTemperature%d_STATE'), main]);
      }
    }
    if (window.QeloTwin) QeloTwin.controllerValues(values);
  }

  function onState(state, detail) {
    const c = $('#conn');
    c.dataset.state = state;
    c.textContent = state === 'online' ? 'online' : state === 'offline' ? 'offline' : 'connecting';
    c.title = detail || '';
    document.body.classList.toggle('offline', state === 'offline');
    $('#offline-note').hidden = state !== 'offline';
  }

  const link = new QeloLink.Link([
    { select: 'OP_SETTINGS', periodMs: 500 },
    { select: 'OVERHEAT', periodMs: 1000 },
    { select: 'PB_STATES', periodMs: 2000 },
    { select: 'SYS_SETTINGS', periodMs: 5000 },
    { select: 'STN_SETTINGS', periodMs: 5000 },
  ], onReport, onState);

  // ---------------------------------------------------------------- start
  async function controllerAddress() {
    const param = new URLSearchParams(location.search).get('controller');
    if (param) return param;
    const twin = await QeloTwin.detect();
    if (twin && twin.controller) return twin.controller;
    return localStorage.getItem('qelo.controller') || 'http://192.168.1.152';
  }

  async function start() {
    STATIONS.forEach(buildCard);
    renderPrintBar();
    wirePrintBar();
    wireSystem();
    $('#address-form').addEventListener('submit', (ev) => {
      ev.preventDefault();
      let url = $('#controller-url').value.trim();
      if (!/^https?:\/\//i.test(url)) url = 'http://' + url; // a bare address means plain HTTP
      $('#controller-url').value = url;
      localStorage.setItem('qelo.controller', url);
      link.setAddress(url);
    });
    const resized = new ResizeObserver(() => STATIONS.forEach((n) => trends[n].resize()));
    STATIONS.forEach((n) => resized.observe(trends[n].el));
    const base = await controllerAddress();
    $('#controller-url').value = base;
    link.setAddress(base);
    link.start();
    QeloTwin.start(logReply, confirmAction);
  }

  window.qeloPanel = { values, trends, link, send };
  start();
})();
