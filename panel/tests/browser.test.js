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
    const u = window.qeloPanel.trends[1].plot;
    return { p: [u.scales.p.min, u.scales.p.max], ticks: u.axes[0]._splits, t: u.axes[2]._values,
             label: u.axes[2].label };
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
  assert.equal(await field(1, 'warning'),
               'Fluid temperature sensor: no reading – the controller keeps the heaters off.');
  assert.equal(await page.locator('#station-2 [data-f="warning"]').isHidden(), true);
  await page.selectOption('#tw-sensor-state', 'ok');
  await page.locator('#twin-actions .group', { hasText: 'Sensor' }).getByText('Apply').click();
  await page.waitForSelector('#station-1 [data-f="warning"][hidden]', { ...WAIT, state: 'attached' });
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
    const seen = { max: u.scales.p.max, top: u.data[1][0], mark: u.data[6][0], after: u.data[6][1],
                   clipped: tr.el.classList.contains('clipped') };
    u.destroy();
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

test('a stopped station\'s 20 °C fluid line is drawn low, clear of the pressure setpoint and grid', async () => {
  assert.deepEqual(await page.evaluate(() => QeloTrends.temperatureBounds(20)), [0, 100]);
  assert.deepEqual(await page.evaluate(() => QeloTrends.temperatureBounds(131)), [0, 140]);
  // A stopped station at power-up (setpoint 0) and one with a stored setpoint of 20 pu; pressure
  // 0, fluid and both heaters at room temperature.
  for (const setpoint of [0, 20]) {
    const drawn = await page.evaluate(async (sp) => {
      const box = document.createElement('div');
      box.dataset.station = 'stopped-test';
      box.style.width = '400px';
      document.body.append(box);
      const tr = new QeloTrends.Trend(box);
      const t = Date.now() / 1000;
      tr.add(t, [0, sp, 20, 20, 20]);
      tr.add(t + 1, [0, sp, 20, 20, 20]);
      const u = tr.plot;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); // drawn
      const fluid = u.valToPos(20, 't');
      const seen = { fluid, height: u.bbox.height / devicePixelRatio,
                     setpoint: u.valToPos(sp, 'p'),
                     grid: u.axes[1]._splits.map((v) => u.valToPos(v, 'p')) };
      u.destroy();
      box.remove();
      sessionStorage.removeItem('qelo.trend.stopped-test');
      return seen;
    }, setpoint);
    assert.ok(drawn.fluid > drawn.height * 0.75, 'fluid line in the lowest quarter: ' + JSON.stringify(drawn));
    assert.ok(Math.abs(drawn.fluid - drawn.setpoint) > 4, 'clear of the setpoint line: ' + JSON.stringify(drawn));
    for (const y of drawn.grid) {
      assert.ok(Math.abs(drawn.fluid - y) > 4, 'clear of every pressure grid line: ' + JSON.stringify(drawn));
    }
  }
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
  assert.deepEqual(errors, []);
  await bare.close();
});

test('a mode that empties a station asks first; cancelling sends nothing', async () => {
  const before = sent.length;
  await page.locator('#station-3 button[data-mode=DRAIN]').click();
  await page.locator('#confirm-cancel').click();
  await page.locator('#station-3 button[data-mode=DRAIN]').click();
  await page.locator('#confirm-ok').click();
  await page.waitForFunction(() => window.qeloPanel.values.Station3_MODE === 'DRAIN', null, WAIT);
  assert.equal(sent.slice(before).filter((b) => b.includes('DRAIN')).length, 1);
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
  await page.getByText('Overheat on').click();
  await page.waitForSelector('#alarm:not([hidden])', WAIT);
  assert.equal((await controller({ GET: 'OVERHEAT' })).OVERHEAT, 1);
  await page.locator('#tw-oh-heater ~ button', { hasText: 'off' }).click();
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
  assert.deepEqual(errors, []);
  await local.close();
});
