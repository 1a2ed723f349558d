// The operator panel in headless Chromium against a running twin: the page served by the twin's
// control endpoint drives the controller's HTTP endpoint on another origin.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const top = path.resolve(__dirname, '..', '..');
const sim = process.env.QELO_SIM || path.join(top, 'build', 'qelo-sim');
const screenshot = process.env.QELO_PANEL_SCREENSHOT || '';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qelo-panel-'));
const WAIT = { timeout: 30000 };

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

let twin = null;
let httpPort = 0;
let controlPort = 0;
let twinLog = '';

async function startTwin() {
  twin = spawn(sim, ['--serial', 'none', '--kv-dir', path.join(work, 'kv'), '--no-progress',
                     '--http', '127.0.0.1:' + httpPort, '--control-port', String(controlPort)],
               { stdio: ['ignore', 'ignore', 'pipe'] });
  twin.stderr.on('data', (d) => (twinLog += d));
  const exited = new Promise((resolve) => twin.once('exit', resolve));
  twin.exited = exited;
  for (let i = 0; i < 200; i++) {
    if (/served on 127\.0\.0\.1:/.test(twinLog.split('controller starting').pop())) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the twin did not start:\n' + twinLog);
}

async function stopTwin() {
  if (!twin) return;
  twin.kill('SIGTERM');
  const code = await twin.exited;
  twin = null;
  return code;
}

async function controller(cmd) {
  const res = await fetch('http://127.0.0.1:' + httpPort + '/json', { method: 'POST', body: JSON.stringify(cmd) });
  return res.json();
}

async function plant() {
  return (await fetch('http://127.0.0.1:' + controlPort + '/state')).json();
}

let browser;
let page;
const consoleErrors = [];
const sent = [];
let preflights = 0;

before(async () => {
  httpPort = await freePort();
  controlPort = await freePort();
  await startTwin();
  // A fresh profile of its own (the user-data dir), never a downloaded browser.
  browser = await chromium.launchPersistentContext(path.join(work, 'profile'), {
    executablePath: process.env.QELO_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on('console', (m) => m.type() === 'error' && consoleErrors.push(m.text()));
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  page.on('request', (r) => {
    if (r.url().startsWith('http://127.0.0.1:' + httpPort) && r.method() === 'POST') sent.push(r.postData());
  });
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Network.enable');
  cdp.on('Network.requestWillBeSent', (e) => {
    if (e.request.method === 'OPTIONS' && e.request.url.includes(':' + httpPort + '/json')) preflights++;
  });
  await page.goto('http://127.0.0.1:' + controlPort + '/');
});

after(async () => {
  if (browser) await browser.close();
  await stopTwin();
  fs.rmSync(work, { recursive: true, force: true });
});

const text = (sel) => page.locator(sel).innerText();
const field = (n, f) => text('#station-' + n + ' [data-f="' + f + '"]');

async function setSetpoint(key, value) {
  const row = page.locator('form.sp-row[data-key="' + key + '"]');
  await row.locator('..').evaluate((e) => e.closest('details') && (e.closest('details').open = true));
  await row.locator('input').fill(String(value));
  await row.locator('button').click();
  await page.waitForFunction(([k, v]) => window.qeloPanel.values[k] === v, [key, value], WAIT);
}

async function twinAction(action) {
  const res = await fetch('http://127.0.0.1:' + controlPort + '/action', { method: 'POST', body: JSON.stringify(action) });
  assert.ok(res.ok, JSON.stringify(action) + ': ' + (await res.text()));
}

// WCAG 2 contrast, from the computed styles: the text colour and the background it lies on
// (the element's and its ancestors' backgrounds composited, each ancestor's opacity applied),
// with the relative luminance of sRGB. Every visible text under `root` (itself included) below
// `min` is listed.
function lowContrast({ root: rootSelector, min }) {
  const parse = (c) => {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const mix = (x, y, a) => [0, 1, 2].map((i) => x[i] * a + y[i] * (1 - a)).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colour of a text (colour of the element, optionally of a pseudo-element) as seen.
  function seen(el, pseudo) {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    let bg = [255, 255, 255, 1];
    const layers = []; // [opacity, backdrop] of each ancestor with an opacity
    for (const e of chain) {
      const cs = getComputedStyle(e);
      const o = Number(cs.opacity);
      if (o < 1) layers.push([o, bg]);
      bg = over(parse(cs.backgroundColor), bg);
    }
    let fg = over(parse(getComputedStyle(el, pseudo || null).color), bg);
    let back = bg;
    for (let i = layers.length - 1; i >= 0; i--) {
      fg = mix(fg, layers[i][1], layers[i][0]);
      back = mix(back, layers[i][1], layers[i][0]);
    }
    return { fg, back, ratio: ratio(fg, back) };
  }
  const root = document.querySelector(rootSelector || 'body');
  const found = [];
  for (const el of [root, ...root.querySelectorAll('*')]) {
    if (!el.getClientRects().length || !el.checkVisibility({ visibilityProperty: true, checkVisibilityCSS: true })) continue;
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    const field = /^(INPUT|SELECT|TEXTAREA)$/.test(el.tagName) && el.type !== 'hidden';
    const pseudo = getComputedStyle(el, '::before').content;
    const checks = [];
    if (own || (field && el.value)) checks.push([null, (el.value && field ? el.value : el.textContent).trim()]);
    if (field && !el.value && el.placeholder) checks.push(['::placeholder', el.placeholder]);
    if (pseudo && pseudo !== 'none' && pseudo !== 'normal' && pseudo !== '""') checks.push(['::before', pseudo]);
    for (const [ps, text] of checks) {
      const c = seen(el, ps);
      if (c.ratio < (min || 4.5)) {
        found.push({ text: text.slice(0, 40), where: (el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + el.className) + (ps || ''),
                     ratio: Math.round(c.ratio * 100) / 100, fg: c.fg.slice(0, 3).map(Math.round).join(','),
                     bg: c.back.slice(0, 3).map(Math.round).join(',') });
      }
    }
  }
  return found;
}

async function assertContrast(state, root) {
  assert.deepEqual(await page.evaluate(lowContrast, { root }), [], 'texts below 4.5:1 ' + state);
}

// The relay pill's text when it is below 4.5:1 (undefined when it reads well).
async function relayContrast() {
  const [pill] = await page.evaluate(lowContrast, { root: '#relays' });
  return pill;
}

test('the page loads online, on another origin than the controller, with no console errors', async () => {
  await page.waitForSelector('#conn[data-state=online]', WAIT);
  await page.waitForFunction(() => window.qeloPanel.values.SoftwareRev !== undefined, null, WAIT);
  assert.notEqual(new URL(page.url()).origin, 'http://127.0.0.1:' + httpPort);
  assert.ok(preflights > 0, 'the browser sent CORS pre-flights to the controller');
  assert.ok(await page.locator('#twin').isVisible(), 'the twin view is shown');
  assert.deepEqual(consoleErrors, []);
});

test('the layout fits a 1280x800 touch panel and a desktop without sideways scrolling', async () => {
  // Measured once the charts have followed the new width.
  const layout = async () => {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    return page.evaluate(() => ({
      overflow: document.documentElement.scrollWidth > window.innerWidth,
      tops: [1, 2, 3, 4].map((n) => Math.round(document.getElementById('station-' + n).getBoundingClientRect().top)),
    }));
  };
  const panel = await layout();
  assert.equal(panel.overflow, false);
  assert.equal(new Set(panel.tops).size, 2, 'two rows of two cards at 1280 px');
  await page.setViewportSize({ width: 1920, height: 1080 });
  const desktop = await layout();
  assert.equal(desktop.overflow, false);
  assert.equal(new Set(desktop.tops).size, 1, 'the four cards side by side on a desktop');
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('the current mode is the filled, marked button of each card; RUN is not filled on a stopped station', async () => {
  await page.waitForFunction(() => [1, 2, 3, 4].every((n) => window.qeloPanel.values['Station' + n + '_MODE'] === 'STOP'), null, WAIT);
  const look = await page.evaluate(() => [1, 2, 3, 4].map((n) => {
    const card = document.getElementById('station-' + n);
    const b = (m) => card.querySelector('button[data-mode=' + m + ']');
    return { pressed: [...card.querySelectorAll('button[data-mode]')].filter((e) => e.getAttribute('aria-pressed') === 'true').map((e) => e.dataset.mode),
             stop: getComputedStyle(b('STOP')).backgroundColor, run: getComputedStyle(b('RUN')).backgroundColor,
             purge: getComputedStyle(b('PURGE')).backgroundColor, mark: getComputedStyle(b('STOP'), '::before').content,
             unmarked: getComputedStyle(b('RUN'), '::before').content };
  }));
  for (const l of look) {
    assert.deepEqual(l.pressed, ['STOP']);
    assert.equal(l.stop, 'rgb(183, 28, 28)', 'the current mode filled');
    assert.equal(l.run, 'rgb(255, 255, 255)', 'RUN not filled on a stopped station');
    assert.equal(l.purge, 'rgb(250, 250, 250)');
    assert.match(l.mark, /●/);
    assert.equal(l.unmarked, 'none');
  }
  await assertContrast('with every station stopped');
});

test('the heater relays pill reads at 4.5:1 or more, open and closed', async () => {
  await page.waitForFunction(() => document.querySelector('#relays').textContent === 'Heater relays: open', null, WAIT);
  const open = await relayContrast();
  assert.equal(open, undefined, 'open: ' + JSON.stringify(await page.evaluate(lowContrast, { root: '#relays', min: 100 })));
  const all = async () => (await page.evaluate(lowContrast, { root: '#relays', min: 100 }))[0];
  assert.equal((await all()).text, 'Heater relays: open');
  // The check itself finds the old look, white on light grey.
  await page.evaluate(() => (document.querySelector('#relays').style.color = '#fff'));
  assert.ok((await relayContrast()).ratio < 1.5);
  await page.evaluate(() => (document.querySelector('#relays').style.color = ''));
  assert.equal((await controller({ Station2_MODE: 'RUN', GET: 'Station2_MODE' })).Station2_MODE, 'RUN');
  await page.waitForFunction(() => document.querySelector('#relays').textContent === 'Heater relays: closed', null, WAIT);
  assert.equal(await relayContrast(), undefined, 'closed: ' + JSON.stringify(await all()));
  assert.ok((await all()).ratio >= 4.5);
  await controller({ Station2_MODE: 'STOP', GET: 'Station2_MODE' });
  await page.waitForFunction(() => document.querySelector('#relays').textContent === 'Heater relays: open', null, WAIT);
});

test('the cards show what the reports give, an invalid reading as "no reading"', async () => {
  const rep = await controller({ GET: 'OP_SETTINGS' });
  for (const n of [1, 2, 3, 4]) {
    assert.equal(await field(n, 'mode'), rep['Station' + n + '_MODE']);
    assert.equal(await field(n, 'pressure_sp'), rep['Pressure' + n + '_SETPOINT'] + ' pu');
    assert.equal(await field(n, 'pump_in'), rep['InputPumpSpeed' + n + '_STATE'] + ' %');
    assert.equal(await field(n, 'main_on'), rep['MainHeater' + n + '_STATE'] ? 'ON' : 'off');
    // Live readings move with the sensor noise between two reports: within a degree.
    const fluid = parseFloat(await field(n, 'fluid'));
    assert.ok(Math.abs(fluid - rep['FluidTemperature' + n + '_STATE']) <= 1, 'station ' + n + ' fluid ' + fluid);
  }
  // A disconnected sensor, from the twin view: the controller reports 999.
  await page.selectOption('#tw-sensor-station', '2');
  await page.selectOption('#tw-sensor', 'fluid');
  await page.selectOption('#tw-sensor-state', 'disconnected');
  await page.locator('#twin-actions .group', { hasText: 'Sensor' }).getByText('Apply').click();
  await page.waitForFunction(() => window.qeloPanel.values.FluidTemperature2_STATE === 999, null, WAIT);
  await page.waitForFunction(() => document.querySelector('#station-2 [data-f="fluid"]').textContent === 'no reading', null, WAIT);
  assert.equal((await controller({ GET: 'FluidTemperature2_STATE' })).FluidTemperature2_STATE, 999);
  await page.selectOption('#tw-sensor-state', 'ok');
  await page.locator('#twin-actions .group', { hasText: 'Sensor' }).getByText('Apply').click();
  await page.waitForFunction(() => window.qeloPanel.values.FluidTemperature2_STATE !== 999, null, WAIT);
});

test('setpoints round-trip; a value out of bounds is refused on the page', async () => {
  await setSetpoint('Pressure1_SETPOINT', 20);
  await setSetpoint('Flow1_SETPOINT', 50);
  assert.equal((await controller({ GET: 'Pressure1_SETPOINT' })).Pressure1_SETPOINT, 20);
  assert.equal(await page.locator('form[data-key="Pressure1_SETPOINT"] .sp-now').innerText(), '20 pu');
  const before = sent.length;
  const row = page.locator('form.sp-row[data-key="Pressure1_SETPOINT"]');
  await row.locator('input').evaluate((i) => (i.value = '400'));
  await row.evaluate((f) => f.requestSubmit());
  await page.waitForSelector('#reply-log li.err', WAIT);
  assert.match(await page.locator('#reply-log li').first().innerText(), /from 0 to 135 pu/);
  assert.equal(sent.slice(before).filter((b) => b.includes('400')).length, 0);
  assert.equal((await controller({ GET: 'Pressure1_SETPOINT' })).Pressure1_SETPOINT, 20);
});

test('every setpoint row shows the units and bounds of the protocol schema', async () => {
  const schema = JSON.parse(fs.readFileSync(path.join(top, 'docs', 'protocol.schema.json'), 'utf8'));
  const props = schema.$defs.command.properties;
  // The number rows (the name and address rows have no bounds).
  const rows = await page.locator('form.sp-row').evaluateAll((forms) =>
    forms.filter((f) => f.querySelector('.sp-range')).map((f) => [f.dataset.key, f.querySelector('.sp-range').textContent,
                      f.querySelector('input').min, f.querySelector('input').max]));
  assert.ok(rows.length >= 10);
  for (const [key, range, min, max] of rows) {
    const p = props[key];
    assert.ok(p, key + ' is a setting of the schema');
    const unit = p['x-unit'] ? ' ' + p['x-unit'] : '';
    assert.equal(range, p.minimum + '…' + p.maximum + unit, key);
    assert.deepEqual([Number(min), Number(max)], [p.minimum, p.maximum], key);
  }
});

test('RUN on station 1 runs the twin station and its pressure trend rises', async () => {
  await page.locator('#station-1 button[data-mode=RUN]').click();
  await page.waitForFunction(() => document.querySelector('#station-1 [data-f="mode"]').textContent === 'RUN', null, WAIT);
  assert.equal((await controller({ GET: 'Station1_MODE' })).Station1_MODE, 'RUN');
  await page.waitForFunction(() => {
    const p = window.qeloPanel.trends[1].data[1].filter((v) => v !== null);
    return p.length > 2 && p[0] < 5 && Math.max(...p) > 10;
  }, null, WAIT);
  assert.ok((await plant()).stations[0].pressure_pu > 5);
  // The heater relays are one state of the whole system, shown once, closed while a station runs.
  assert.equal(await page.locator('[data-f="relay"]').count(), 0, 'no relay field on the cards');
  await page.waitForFunction(() => document.querySelector('#relays').textContent === 'Heater relays: closed', null, WAIT);
  // The pressure axis stays around setpoint and reading (20 pu: 0 to 40), whole seconds on the
  // time axis, the unit of the temperature axis on its ticks rather than a title on its side.
  const axes = await page.evaluate(() => {
    const { plot: u, tplot: t } = window.qeloPanel.trends[1];
    return { p: [u.scales.p.min, u.scales.p.max], ticks: t.axes[0]._splits, t: t.axes[1]._values,
             label: t.axes[1].label };
  });
  assert.ok(axes.p[0] >= -5 && axes.p[1] <= 40, 'pressure axis ' + axes.p);
  assert.ok(axes.ticks.length > 0 && axes.ticks.every(Number.isInteger), 'time ticks ' + axes.ticks);
  assert.ok(axes.t.every((v) => / °C$/.test(v)), 'temperature ticks ' + axes.t);
  assert.equal(axes.label, undefined);
  // A running station whose fluid sensor fails: a warning on its card says what the controller
  // does about it.
  await page.selectOption('#tw-sensor-station', '1');
  await page.selectOption('#tw-sensor', 'fluid');
  await page.selectOption('#tw-sensor-state', 'disconnected');
  await page.locator('#twin-actions .group', { hasText: 'Sensor' }).getByText('Apply').click();
  await page.waitForSelector('#station-1 [data-f="warning"]:not([hidden])', WAIT);
  assert.equal(await field(1, 'warning'), 'Fluid temperature sensor: no reading – both heaters off.');
  assert.equal(await page.locator('#station-2 [data-f="warning"]').isHidden(), true);
  await page.selectOption('#tw-sensor-state', 'ok');
  await page.locator('#twin-actions .group', { hasText: 'Sensor' }).getByText('Apply').click();
  await page.waitForSelector('#station-1 [data-f="warning"][hidden]', { ...WAIT, state: 'attached' });
  // The mode shows on its button: RUN filled green now, STOP plain.
  const modes = await page.evaluate(() => ['RUN', 'STOP'].map((m) => {
    const b = document.querySelector('#station-1 button[data-mode=' + m + ']');
    return [b.getAttribute('aria-pressed'), getComputedStyle(b).backgroundColor];
  }));
  assert.deepEqual(modes, [['true', 'rgb(46, 125, 50)'], ['false', 'rgb(255, 255, 255)']]);
  await assertContrast('with station 1 running');
  // The trend history survives a reload of the page.
  const kept = await page.evaluate(() => window.qeloPanel.trends[1].samples());
  await page.reload();
  await page.waitForSelector('#conn[data-state=online]', WAIT);
  assert.ok(await page.evaluate(() => window.qeloPanel.trends[1].samples()) >= kept, 'history kept');
  if (screenshot) {
    await page.evaluate(() => {
      document.querySelectorAll('details').forEach((d) => (d.open = false));
      window.scrollTo(0, 0);
    });
    await page.waitForTimeout(3000); // a few more trend points
    await page.screenshot({ path: screenshot, fullPage: true });
  }
  await page.locator('#station-1 button[data-mode=STOP]').click();
  await page.waitForFunction(() => window.qeloPanel.values.Station1_MODE === 'STOP', null, WAIT);
});

const warningOf = (n) => page.evaluate((k) => {
  const w = document.querySelector('#station-' + k + ' [data-f="warning"]');
  return w.hidden ? [] : [...w.children].map((c) => c.textContent);
}, n);

// What the controller does about each sensor without a valid reading, on a running station.
const SENSOR_FAULTS = [
  ['pressure', 'pressure', 'Pressure2_STATE', 'Pressure sensor: no reading – both pumps stopped.'],
  ['fluid', 'fluid', 'FluidTemperature2_STATE', 'Fluid temperature sensor: no reading – both heaters off.'],
  ['aux_heater', 'aux', 'AUXHeaterTemperature2_STATE', 'Aux heater temperature sensor: no reading – aux heater off.'],
  ['main_heater', 'main', 'MainHeaterTemperature2_STATE', 'Main heater temperature sensor: no reading – main heater off.'],
];

// The controller's own limits: the pressure loop works only strictly inside ±500 pu; a
// temperature of 999 is its marker for no reading (and its watchdog ignores 999 and above).
test('the page takes a reading as valid exactly where the controller does', async () => {
  const cases = [
    ['Pressure1_STATE', -500, false], ['Pressure1_STATE', -499.9, true], ['Pressure1_STATE', 0, true],
    ['Pressure1_STATE', 499.9, true], ['Pressure1_STATE', 500, false], ['Pressure1_STATE', 999, false],
    ['Pressure1_STATE', -1248, false], ['Pressure1_STATE', null, false],
    ['FluidTemperature1_STATE', 0, true], ['FluidTemperature1_STATE', 998.9, true],
    ['FluidTemperature1_STATE', 999, false], ['AUXHeaterTemperature2_STATE', 1200, false],
    ['MainHeaterTemperature3_STATE', 110.7, true], ['MainHeaterTemperature3_STATE', -1, false],
    ['LiftUpSwitch1_STATE', 1, true], ['LiftUpSwitch1_STATE', 999, false],
  ];
  const got = await page.evaluate((cs) => cs.map(([k, v]) => QeloFormat.validFor(k, v)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

// Puts every sensor and module of the twin back and stops station 2, even after a failure, so one
// failing test does not leave its faults to the next.
async function mendTwin() {
  for (const sensor of ['pressure', 'fluid', 'aux_heater', 'main_heater']) {
    await twinAction({ do: 'sensor', station: 2, sensor, state: 'ok' });
  }
  for (const position of [0, 1, 2]) await twinAction({ do: 'module_in', position });
  await controller({ Station2_MODE: 'STOP', GET: 'Station2_MODE' });
}

test('each disconnected sensor shows as a fault on its card with what the controller does, never as a figure', async (t) => {
  t.after(mendTwin);
  assert.equal((await controller({ Station2_MODE: 'RUN', GET: 'Station2_MODE' })).Station2_MODE, 'RUN');
  await page.waitForFunction(() => window.qeloPanel.values.Station2_MODE === 'RUN', null, WAIT);
  for (const [sensor, f, key, line] of SENSOR_FAULTS) {
    await twinAction({ do: 'sensor', station: 2, sensor, state: 'disconnected' });
    await page.waitForFunction(([k, l]) => {
      const w = document.querySelector('#station-2 [data-f="warning"]');
      return !w.hidden && w.textContent === l;
    }, [f, line], WAIT);
    assert.equal(await field(2, f), 'no reading', sensor);
    const reported = (await controller({ GET: key }))[key];
    assert.ok(sensor === 'pressure' ? reported <= -500 : reported === 999, sensor + ' reported ' + reported);
    assert.deepEqual(await warningOf(1), [], 'the other cards stay clear');
    if (sensor === 'pressure') {
      // The controller stopped the pumps; the trend leaves a gap rather than rescale to the
      // reading (which the sensor's moving average takes to about -1248 pu).
      const title = await page.getAttribute('#station-2 [data-f="pressure"]', 'title');
      assert.match(title, /^reported -\d+(\.\d+)? pu: the controller uses a pressure only between −500 and 500 pu$/);
      assert.ok(parseFloat(title.slice('reported '.length)) <= -500, title);
      const rep = await controller({ GET: 'OP_SETTINGS' });
      assert.deepEqual([rep.InputPumpSpeed2_STATE, rep.OutputPumpSpeed2_STATE], [0, 0]);
      const tr = await page.evaluate(() => {
        const t = window.qeloPanel.trends[2];
        return { bounds: t.bounds, last: t.data[1][t.data[1].length - 1], axis: [t.plot.scales.p.min, t.plot.scales.p.max] };
      });
      assert.equal(tr.last, null, 'a gap in the pressure line');
      assert.deepEqual(tr.axis, [-20, 20], 'the axis stays on the setpoint (0 pu)');
      await assertContrast('with a sensor fault on a running station');
    }
    await twinAction({ do: 'sensor', station: 2, sensor, state: 'ok' });
    await page.waitForFunction(() => document.querySelector('#station-2 [data-f="warning"]').hidden, null, WAIT);
    assert.notEqual(await field(2, f), 'no reading');
  }
  // PURGE stops the inlet pump only on a high reading: on this one it pumps on, and says so.
  assert.equal((await controller({ Station2_MODE: 'PURGE', GET: 'Station2_MODE' })).Station2_MODE, 'PURGE');
  await twinAction({ do: 'sensor', station: 2, sensor: 'pressure', state: 'disconnected' });
  await page.waitForFunction(() => document.querySelector('#station-2 [data-f="warning"]').textContent ===
                             'Pressure sensor: no reading – the inlet pump runs on: PURGE stops it only on a high reading.', null, WAIT);
  assert.ok((await controller({ GET: 'InputPumpSpeed2_STATE' })).InputPumpSpeed2_STATE > 0);
  await twinAction({ do: 'sensor', station: 2, sensor: 'pressure', state: 'ok' });
  assert.equal((await controller({ Station2_MODE: 'STOP', GET: 'Station2_MODE' })).Station2_MODE, 'STOP');
  await page.waitForFunction(() => document.querySelector('#station-2 [data-f="warning"]').hidden, null, WAIT);
  // On a stopped station the card says what RUN would do.
  await twinAction({ do: 'sensor', station: 2, sensor: 'pressure', state: 'disconnected' });
  await page.waitForFunction(() => document.querySelector('#station-2 [data-f="warning"]').textContent ===
                             'Pressure sensor: no reading – RUN would keep both pumps stopped.', null, WAIT);
  await twinAction({ do: 'sensor', station: 2, sensor: 'pressure', state: 'ok' });
  await page.waitForFunction(() => document.querySelector('#station-2 [data-f="warning"]').hidden, null, WAIT);
});

test('an analog module taken away shows as sensor faults on every card it serves', async (t) => {
  t.after(mendTwin);
  const allClear = () => page.waitForFunction(() => [1, 2, 3, 4].every((n) =>
    document.querySelector('#station-' + n + ' [data-f="warning"]').hidden), null, WAIT);
  // Without the first analog module the controller reads no input of any station: 999 for all.
  await twinAction({ do: 'module_out', position: 0 });
  await page.waitForFunction(() => [1, 2, 3, 4].every((n) =>
    document.querySelector('#station-' + n + ' [data-f="warning"]').children.length === 4), null, WAIT);
  for (const n of [1, 2, 3, 4]) {
    for (const f of ['pressure', 'fluid', 'aux', 'main']) assert.equal(await field(n, f), 'no reading', n + ' ' + f);
    assert.deepEqual(await warningOf(n), [
      'Pressure sensor: no reading – RUN would keep both pumps stopped.',
      'Fluid temperature sensor: no reading – RUN would keep both heaters off.',
      'Aux heater temperature sensor: no reading – RUN would keep the aux heater off.',
      'Main heater temperature sensor: no reading – RUN would keep the main heater off.']);
  }
  assert.equal((await controller({ GET: 'Pressure1_STATE' })).Pressure1_STATE, 999);
  await assertContrast('with sensor faults on every card');
  await twinAction({ do: 'module_in', position: 0 });
  await allClear();
  // The second one carries the pressure inputs of stations 3 and 4: their readings extrapolate
  // far below the range (about -1171 pu).
  await twinAction({ do: 'module_out', position: 1 });
  await page.waitForFunction(() => [3, 4].every((n) =>
    document.querySelector('#station-' + n + ' [data-f="pressure"]').textContent === 'no reading' &&
    window.qeloPanel.trends[n].data[1].slice(-1)[0] === null), null, WAIT);
  for (const n of [3, 4]) {
    const key = 'Pressure' + n + '_STATE';
    assert.ok((await controller({ GET: key }))[key] <= -500, key);
    assert.deepEqual(await warningOf(n), ['Pressure sensor: no reading – RUN would keep both pumps stopped.']);
    assert.notEqual(await field(n, 'fluid'), 'no reading');
    assert.deepEqual(await page.evaluate((k) => window.qeloPanel.trends[k].bounds, n), [-20, 20], 'no rescale');
  }
  for (const n of [1, 2]) assert.deepEqual(await warningOf(n), []);
  await twinAction({ do: 'module_in', position: 1 });
  await allClear();
  // A digital module away: its bars' switches read 999, shown as "?" rather than a lamp.
  await twinAction({ do: 'module_out', position: 2 });
  await page.waitForSelector('#pb-table td.lamp.invalid', WAIT);
  const bars = await page.evaluate(() => [...document.querySelectorAll('#pb-table tr')].slice(1)
    .filter((r) => r.querySelector('td.invalid')).map((r) => Number(r.querySelector('th').textContent)));
  assert.ok(bars.length > 0 && bars.length < 4, 'bars ' + bars);
  for (const b of bars) {
    const key = 'LiftUpSwitch' + b + '_STATE';
    assert.equal((await controller({ GET: key }))[key], 999, key);
    // The station's main heater input is on the same module: the controller reads about 110.7 °C
    // there (reported rounded) and holds the heater off; the card shows no figure.
    const main = 'MainHeaterTemperature' + b + '_STATE';
    const reported = (await controller({ GET: main }))[main];
    assert.ok(Math.abs(reported - 110.7) < 0.6, main + ' ' + reported);
    await page.waitForFunction((n) => document.querySelector('#station-' + n + ' [data-f="main"]').textContent === 'no reading', b, WAIT);
    assert.deepEqual(await warningOf(b), ['Main heater temperature sensor: no reading (digital module away) – RUN would keep the main heater off.']);
    // Nor does its trend keep the samples drawn before the print-bar report showed the module away.
    const drawn = await page.evaluate((n) => window.qeloPanel.trends[n].data[5].filter((v) => v !== null), b);
    assert.ok(drawn.every((v) => v < 100), 'main heater samples ' + drawn.filter((v) => v >= 100));
  }
  await twinAction({ do: 'module_in', position: 2 });
  await page.waitForFunction(() => !document.querySelector('#pb-table td.invalid'), null, WAIT);
  await allClear();
});

test('an overshoot beyond the pressure axis is drawn on its edge and marked', async () => {
  assert.deepEqual(await page.evaluate(() => QeloTrends.pressureBounds(20, 25)), [0, 40]);
  const drawn = await page.evaluate(async () => {
    // A trend of its own, which no report feeds meanwhile.
    const box = document.createElement('div');
    box.dataset.station = 'overshoot-test';
    box.style.width = '400px';
    document.body.append(box);
    const tr = new QeloTrends.Trend(box);
    const t = Date.now() / 1000;
    tr.add(t, [290, 20, 20, 20, 20]);
    tr.add(t + 1, [22, 20, 20, 20, 20]);
    const u = tr.plot;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // drawn
    const seen = { max: u.scales.p.max, top: u.data[1][0], mark: u.data[3][0], after: u.data[3][1],
                   clipped: tr.el.classList.contains('clipped') };
    u.destroy();
    tr.tplot.destroy();
    box.remove();
    sessionStorage.removeItem('qelo.trend.overshoot-test');
    return seen;
  });
  assert.equal(drawn.max, 40);
  assert.equal(drawn.top, 40, 'the peak drawn on the edge');
  assert.equal(drawn.mark, 40, 'and marked there');
  assert.equal(drawn.after, null, 'a value on the axis is not marked');
  assert.equal(drawn.clipped, true);
});

// Temperatures have a plot of their own below the pressure's: no temperature line lies on the
// pressure setpoint or its grid, at room temperature nor at a working 45-55 °C.
test('the temperature lines stay clear of the pressure setpoint and grid, 20 °C low on its axis', async () => {
  assert.deepEqual(await page.evaluate(() => QeloTrends.temperatureBounds(20)), [0, 100]);
  assert.deepEqual(await page.evaluate(() => QeloTrends.temperatureBounds(131)), [0, 140]);
  // A stopped station at power-up (setpoint 0) and one with a stored setpoint of 20 pu; pressure
  // at 0 or at its setpoint, the fluid and both heaters at room temperature or working heat.
  for (const setpoint of [0, 20]) {
    for (const temp of [20, 45, 50, 55]) {
      const drawn = await page.evaluate(async ([sp, tc]) => {
        const box = document.createElement('div');
        box.dataset.station = 'stopped-test';
        box.style.width = '400px';
        document.body.append(box);
        const tr = new QeloTrends.Trend(box);
        const t = Date.now() / 1000;
        tr.add(t, [sp, sp, tc, tc + 3, tc]);
        tr.add(t + 1, [sp, sp, tc, tc + 3, tc]);
        const { plot: u, tplot: v } = tr;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // drawn
        const top = (p) => p.over.getBoundingClientRect().top;
        const seen = { inPlot: v.valToPos(tc, 't'), height: v.bbox.height / devicePixelRatio,
                       lines: [tc, tc + 3].map((x) => top(v) + v.valToPos(x, 't')),
                       setpoint: top(u) + u.valToPos(sp, 'p'),
                       grid: u.axes[1]._splits.map((x) => top(u) + u.valToPos(x, 'p')) };
        u.destroy();
        v.destroy();
        box.remove();
        sessionStorage.removeItem('qelo.trend.stopped-test');
        return seen;
      }, [setpoint, temp]);
      const all = JSON.stringify(drawn);
      if (temp === 20) assert.ok(drawn.inPlot > drawn.height * 0.75, 'a 20 °C line in the lowest quarter: ' + all);
      for (const y of drawn.lines) {
        assert.ok(Math.abs(y - drawn.setpoint) > 4, temp + ' °C clear of the setpoint line: ' + all);
        for (const g of drawn.grid) assert.ok(Math.abs(y - g) > 4, temp + ' °C clear of every pressure grid line: ' + all);
      }
    }
  }
});

test('each trend axis shows its tick labels whole ("100 °C"); every legend entry looks distinct', async () => {
  const seen = await page.evaluate(() => {
    const tr = window.qeloPanel.trends[1];
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = '11px sans-serif';
    const axes = [];
    for (const u of [tr.plot, tr.tplot]) {
      for (const a of u.axes) {
        if (!a.show || (a.side !== 1 && a.side !== 3)) continue; // the vertical axes
        const widest = Math.max(...a._values.map((t) => ctx.measureText(t).width));
        axes.push({ values: a._values, room: a._size - a.ticks.size - a.gap, widest: Math.ceil(widest) });
      }
    }
    const legend = [...tr.el.querySelectorAll('.u-legend .u-series')].filter((s) => s.querySelector('.u-marker'))
      .map((s) => {
        const m = getComputedStyle(s.querySelector('.u-marker'));
        return { label: s.textContent.trim(), colour: m.borderTopColor, look: m.borderTopColor + ' ' + m.borderTopStyle + ' ' + m.backgroundColor };
      });
    const box = tr.el.getBoundingClientRect();
    const plots = [tr.plot, tr.tplot].map((u) => u.root.getBoundingClientRect());
    return { axes, legend, fits: plots.every((r) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5),
             lined: plots[0].left === plots[1].left && tr.plot.bbox.left === tr.tplot.bbox.left };
  });
  assert.equal(seen.axes.length, 2);
  assert.ok(seen.axes.some((a) => a.values.includes('100 °C')), JSON.stringify(seen.axes));
  for (const a of seen.axes) assert.ok(a.widest <= a.room, 'tick labels fit their axis: ' + JSON.stringify(a));
  assert.ok(seen.fits, 'both plots inside the card');
  assert.ok(seen.lined, 'the two plots share their left edge and time scale');
  const labels = seen.legend.map((l) => l.label);
  assert.deepEqual(labels, ['pressure', 'setpoint', 'off scale', 'fluid', 'aux', 'main']);
  assert.equal(new Set(seen.legend.map((l) => l.look)).size, seen.legend.length, JSON.stringify(seen.legend));
  const colour = (l) => seen.legend.find((x) => x.label === l).colour;
  assert.notEqual(colour('fluid'), colour('off scale'));
});

test('without its plotting library the page still shows the stations, with a notice for the trends', async () => {
  const bare = await browser.newPage();
  await bare.route('**/uPlot.iife.min.js', (r) => r.abort());
  const errors = [];
  bare.on('pageerror', (e) => errors.push(String(e)));
  await bare.goto('http://127.0.0.1:' + controlPort + '/');
  await bare.waitForSelector('#conn[data-state=online]', WAIT);
  await bare.waitForFunction(() => document.querySelector('#station-1 [data-f="mode"]').textContent !== '–', null, WAIT);
  assert.equal(await bare.locator('.card').count(), 4);
  assert.equal(await bare.locator('.trend .notice').count(), 4);
  assert.match(await bare.locator('#station-1 .trend .notice').innerText(), /uPlot.*npm ci/);
  assert.deepEqual(await bare.evaluate(lowContrast, {}), [], 'texts below 4.5:1 without the plotting library');
  assert.deepEqual(errors, []);
  await bare.close();
});

test('the mode buttons are the controller\'s mode table: a mode it adds gets a button of its own', async () => {
  const other = await browser.newPage();
  // The schema as a firmware with one more mode would generate it.
  await other.route('**/js/protocol-schema.js', async (r) => {
    const body = (await (await r.fetch()).text())
      .replace(/"x-modes": \{/g, '"x-modes": {\n"SPIN": ["drives"],');
    await r.fulfill({ body, contentType: 'application/javascript' });
  });
  const posted = [];
  other.on('request', (r) => {
    if (r.url().startsWith('http://127.0.0.1:' + httpPort) && r.method() === 'POST') posted.push(r.postData());
  });
  await other.goto('http://127.0.0.1:' + controlPort + '/');
  await other.waitForSelector('#conn[data-state=online]', WAIT);
  const buttons = await other.evaluate(() => [...document.querySelectorAll('#station-2 button[data-mode]')]
    .map((b) => [b.dataset.mode, b.textContent, ['run', 'stop'].filter((c) => b.classList.contains(c)).join()]));
  assert.deepEqual(buttons.map((b) => b[0]), ['SPIN', 'RUN', 'STOP', 'PURGE', 'FLUSH', 'DRAIN', 'I', 'O', 'V', 'MHTR', 'AHTR']);
  assert.deepEqual(buttons[0], ['SPIN', 'SPIN', ''], 'its text as its label');
  assert.equal(buttons[1][2], 'run');
  assert.equal(buttons[2][2], 'stop');
  assert.equal(buttons[6][1], 'Inlet 100%');
  // No question for a mode the panel has none for: the click sends it.
  await other.locator('#station-2 button[data-mode=SPIN]').click();
  await other.waitForFunction(() => window.qeloPanel.values.Station2_MODE === 'SPIN', null, WAIT);
  assert.equal(posted.filter((b) => b.includes('"Station2_MODE":"SPIN"')).length, 1);
  await other.locator('#station-2 button[data-mode=STOP]').click();
  await other.waitForFunction(() => window.qeloPanel.values.Station2_MODE === 'STOP', null, WAIT);
  await other.close();
});

test('a mode that empties a station asks first; cancelling sends nothing', async () => {
  const before = sent.length;
  await page.locator('#station-3 button[data-mode=DRAIN]').click();
  await assertContrast('in the question asked first', '#confirm');
  await page.locator('#confirm-cancel').click();
  await page.locator('#station-3 button[data-mode=DRAIN]').click();
  await page.locator('#confirm-ok').click();
  await page.waitForFunction(() => window.qeloPanel.values.Station3_MODE === 'DRAIN', null, WAIT);
  assert.equal(sent.slice(before).filter((b) => b.includes('DRAIN')).length, 1);
  assert.equal(await page.getAttribute('#station-3 button[data-mode=DRAIN]', 'aria-pressed'), 'true');
  await assertContrast('with a station draining', '#station-3');
  await page.locator('#station-3 button[data-mode=STOP]').click();
  await page.waitForFunction(() => window.qeloPanel.values.Station3_MODE === 'STOP', null, WAIT);
});

test('a jog of the lift axis shows in the print-bar table', async () => {
  await page.selectOption('#jog-axis', '1');
  await page.fill('#jog-steps', '300');
  await page.click('button[data-jog="jog+"]');
  await page.waitForFunction(() => window.qeloPanel.values.LiftPos1_STATE === 300, null, WAIT);
  assert.equal((await controller({ GET: 'LiftPos1_STATE' })).LiftPos1_STATE, 300);
  await page.waitForFunction(() => document.querySelector('#pb-table tr:nth-child(2) td:nth-last-child(2)').textContent === '300', null, WAIT);
  assert.ok(sent.some((b) => b === '{"id":"stepper","cmd":"jog+","axis":1,"value":300}'));
});

test('an overheat fault from the twin view raises the alarm; acknowledging sends OVERHEAT 0', async () => {
  // A low heater limit lets the overheated element pass it within seconds.
  // The elements are fed through the overheat relays, closed while a station runs.
  await setSetpoint('MAX_HEATER_TEMP_C', 5);
  await page.locator('#station-4 button[data-mode=RUN]').click();
  await page.selectOption('#tw-oh-station', '4');
  await page.selectOption('#tw-oh-heater', 'main');
  await page.getByText('Weld SSR: heater stays on').click();
  await page.waitForSelector('#alarm:not([hidden])', WAIT);
  assert.equal((await controller({ GET: 'OVERHEAT' })).OVERHEAT, 1);
  await assertContrast('with the overheat alarm');
  await page.locator('#tw-oh-heater ~ button', { hasText: 'Repair SSR' }).click();
  await page.locator('#station-4 button[data-mode=STOP]').click();
  await setSetpoint('MAX_HEATER_TEMP_C', 100);
  await page.waitForFunction(() => window.QeloTwin.state().stations[3].faults.main_overheat === false, null, WAIT);
  await page.locator('#alarm-ack').click();
  await page.waitForSelector('#alarm[hidden]', { state: 'attached', timeout: 30000 });
  assert.ok(sent.some((b) => JSON.parse(b).OVERHEAT === 0), 'the acknowledgement sent {"OVERHEAT":0}');
  assert.equal((await controller({ GET: 'OVERHEAT' })).OVERHEAT, 0);
});

test('the indicator goes offline when the twin stops and back online when it returns', async () => {
  const errorsBefore = consoleErrors.length;
  assert.equal(await stopTwin(), 0, 'the twin ends cleanly:\n' + twinLog);
  await page.waitForSelector('#conn[data-state=offline]', WAIT);
  assert.equal(await page.locator('#offline-note').isVisible(), true);
  await assertContrast('offline');
  await startTwin();
  await page.waitForSelector('#conn[data-state=online]', WAIT);
  // The browser itself logs the failed requests (refused, reset) while the twin is away; the page
  // logs nothing.
  const others = consoleErrors.slice(errorsBefore).filter((e) => !/^Failed to load resource: net::ERR_/.test(e));
  assert.deepEqual(others, []);
  assert.deepEqual(consoleErrors.slice(0, errorsBefore), []);
});

test('the Controller field points the page at another address, a bare one as plain HTTP', async () => {
  const nobody = await freePort();
  await page.fill('#controller-url', '127.0.0.1:' + nobody);
  await page.click('#address-form button');
  await page.waitForSelector('#conn[data-state=offline]', WAIT);
  assert.equal(await page.inputValue('#controller-url'), 'http://127.0.0.1:' + nobody);
  await page.fill('#controller-url', '127.0.0.1:' + httpPort);
  await page.click('#address-form button');
  await page.waitForSelector('#conn[data-state=online]', WAIT);
});

test('opened from disk with the controller in the link, as for a real controller', async () => {
  const local = await browser.newPage();
  const errors = [];
  local.on('pageerror', (e) => errors.push(String(e)));
  const file = 'file://' + path.join(top, 'panel', 'index.html');
  await local.goto(file + '?controller=' + encodeURIComponent('http://127.0.0.1:' + httpPort));
  await local.waitForSelector('#conn[data-state=online]', WAIT);
  await local.waitForFunction(() => window.qeloPanel.values.Station1_MODE !== undefined, null, WAIT);
  assert.equal(await local.locator('#twin').isHidden(), true, 'no twin view without the twin');
  assert.deepEqual(await local.evaluate(lowContrast, {}), [], 'texts below 4.5:1 opened from disk');
  assert.deepEqual(errors, []);
  await local.close();
});
