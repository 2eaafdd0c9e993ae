// Channel strips: names, links, levels, switches and live meters.
const { test, expect } = require('@playwright/test');
const { openUnit, unitAnswered, setSlider, typeLevel, confirmation, cuttable } = require('./unit');

test('a renamed channel keeps its name after a reload', async ({ page }) => {
  await openUnit(page);
  const name = page.getByTestId('ch3-name');
  // Markup characters travel as text, both ways.
  await name.fill('Mic <1> & "A"');
  await name.press('Enter');
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('ch3-name')).toHaveValue('Mic <1> & "A"');
  await expect(page.getByTestId('strip-3')).toHaveAttribute('aria-label', 'Channel 4: Mic <1> & "A"');
  // 16 characters, but more than 16 bytes: the unit keeps the old name.
  await name.fill('Überstimme ÄÖÜ 1');
  await name.press('Enter');
  await expect(page.getByTestId('ch3-feedback')).toContainText('Name not taken');
  await expect(name).toHaveValue('Mic <1> & "A"');
});

test('linked channels both follow a change, and part again', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('ch4-link').check();
  await confirmation(page, 'ok', 'Channel 6 takes every setting of channel 5');
  await expect(page.getByTestId('strip-5')).toHaveClass(/linked-left/);
  await setSlider(page, 'ch4-bias', 4.5);
  await expect(page.getByTestId('ch5-bias-value')).toHaveValue('4.5');
  await setSlider(page, 'ch5-atten', -12);
  await expect(page.getByTestId('ch4-atten-value')).toHaveValue('-12.0');
  await page.getByTestId('ch5-on').uncheck();
  await expect(page.getByTestId('ch4-on')).not.toBeChecked();
  await page.getByTestId('ch5-on').check();

  await page.getByTestId('ch4-link').uncheck();
  await expect(page.getByTestId('strip-5')).not.toHaveClass(/linked-left/);
  await setSlider(page, 'ch4-bias', -2);
  // Parted: the other channel keeps what it had (as the unit reports it).
  await page.reload();
  await expect(page.getByTestId('ch4-bias-value')).toHaveValue('-2.0');
  await expect(page.getByTestId('ch5-bias-value')).toHaveValue('4.5');
});

test('a link asks first, naming what the next channel loses', async ({ page }) => {
  await openUnit(page);
  await setSlider(page, 'ch2-bias', 0);
  await setSlider(page, 'ch2-atten', 0);
  await setSlider(page, 'ch3-bias', 6);
  await setSlider(page, 'ch3-atten', -5);
  await expect(page.getByTestId('ch3-bias-value')).toHaveValue('6.0');
  await page.getByTestId('ch2-link').check();
  await confirmation(page, 'cancel', 'Channel 4: Bias 6.0 dB becomes 0.0 dB, Atten -5.0 dB becomes 0.0 dB.');
  await expect(page.getByTestId('ch2-link')).not.toBeChecked();
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('ch2-link')).not.toBeChecked();
  await expect(page.getByTestId('ch3-bias-value')).toHaveValue('6.0');
  await expect(page.getByTestId('ch3-atten-value')).toHaveValue('-5.0');
});

test('a level the unit limits snaps back with the reason; steps and reset', async ({ page }) => {
  await openUnit(page);
  const bias = page.getByTestId('ch6-bias-value');
  await typeLevel(page, 'ch6-bias', 15);
  await expect(bias).toHaveValue('10.0');
  await expect(page.getByTestId('ch6-bias-feedback')).toContainText('Limited to 10.0 dB');
  await page.getByTestId('ch6-bias-down').click();
  await expect(bias).toHaveValue('9.5');
  await expect(page.getByTestId('ch6-bias-feedback')).toBeHidden();
  await page.getByTestId('ch6-bias-reset').click();
  await expect(bias).toHaveValue('0.0');
  // The keyboard moves a slider one step per key, never to its ends.
  await page.getByTestId('ch6-bias').focus();
  for (const key of ['End', 'PageUp', 'ArrowUp']) await page.keyboard.press(key);
  await expect(bias).toHaveValue('0.5');
  // Atten goes back to the unit's start-up value, shown on the button.
  await typeLevel(page, 'ch6-atten', -3);
  await expect(page.getByTestId('ch6-atten-reset')).toHaveText('↺ -20.0');
  await page.getByTestId('ch6-atten-reset').click();
  await expect(page.getByTestId('ch6-atten-value')).toHaveValue('-20.0');

  // Band groups go through the group view, which answers what it holds.
  await page.getByTestId('ch6-bands').click();
  await expect(page.getByTestId('bands-title')).toContainText('channel 7');
  const atten = page.getByTestId('band2-atten-value');
  await typeLevel(page, 'band2-atten', -25);
  await expect(atten).toHaveValue('-20.0');
  await expect(page.getByTestId('band2-atten-feedback')).toContainText('Limited to -20.0 dB');
  await page.getByTestId('band2-atten-up').click();
  await expect(atten).toHaveValue('-19.5');
  await page.getByTestId('band2-atten-reset').click();
  await expect(atten).toHaveValue('-10.0');
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await page.getByTestId('ch6-bands').click();
  await expect(page.getByTestId('band2-atten-value')).toHaveValue('-10.0');
  await page.getByTestId('ch0-bands').click();
});

test('learning is switched off only after a confirmation', async ({ page }) => {
  await openUnit(page);
  const learn = page.getByTestId('ch2-learn');
  await expect(learn).toBeChecked();
  await learn.click();
  await confirmation(page, 'cancel', 'is discarded');
  await expect(learn).toBeChecked();
  // Still learning in the unit: a reload shows it so.
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(learn).toBeChecked();

  await learn.click();
  await confirmation(page, 'ok', 'channel 3');
  await expect(learn).not.toBeChecked();
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(learn).not.toBeChecked();
  // Switching it on again asks nothing.
  await learn.check();
  await expect(learn).toBeChecked();
});

test('a strip shows its bypass while processing is off', async ({ page }) => {
  await openUnit(page);
  await expect(page.getByTestId('ch1-bypass')).toBeHidden();
  await page.getByTestId('ch1-on').uncheck();
  await expect(page.getByTestId('ch1-bypass')).toBeVisible();
  await expect(page.getByTestId('ch0-bypass')).toBeHidden();
  await page.getByTestId('ch1-on').check();
  await expect(page.getByTestId('ch1-bypass')).toBeHidden();
  // Bypassing all eight asks first.
  await page.getByTestId('global-on').click();
  await confirmation(page, 'cancel', 'Every channel passes its input unprocessed');
  await expect(page.getByTestId('global-on')).toBeChecked();
  await expect(page.getByTestId('ch0-bypass')).toBeHidden();
  await page.getByTestId('global-on').click();
  await confirmation(page, 'ok');
  for (let i = 0; i < 8; i++) await expect(page.getByTestId(`ch${i}-bypass`)).toBeVisible();
  await page.getByTestId('global-on').check();
  await expect(page.getByTestId('ch0-bypass')).toBeHidden();
});

test('the meters move while the FPGA simulator runs', async ({ page }) => {
  await openUnit(page);
  const seen = new Set();
  await expect.poll(async () => {
    for (const id of ['ch0-noise', 'ch0-level', 'band0-level']) {
      seen.add(`${id}=${await page.getByTestId(id).textContent()}`);
    }
    // Each meter showed at least two different numbers.
    return ['ch0-noise', 'ch0-level', 'band0-level'].every((id) =>
      [...seen].filter((s) => s.startsWith(`${id}=`) && /-?\d/.test(s)).length >= 2);
  }, { intervals: [200], timeout: 30000 }).toBe(true);
  // Gain reduction is drawn as a reduction: never below 0 dB.
  const cut = Number(await page.getByTestId('ch0-gainmin').textContent());
  expect(cut).toBeGreaterThanOrEqual(0);
});

// A meter block as the unit sends it: channel 0 reads peak and noise as
// given, every channel is on and learning.
function meterBlock({ peak, noise }) {
  const block = Buffer.alloc(4 + 24 * 8);
  block[0] = 0xff;
  block[1] = 0xff;
  for (let i = 0; i < 8; i++) {
    [0, -20, -6, -3, noise, peak].forEach((v, f) => block.writeFloatLE(v, 4 + 24 * i + 4 * f));
  }
  return block.toString('base64');
}

test('In shows the input level, however loud the noise reading', async ({ page }) => {
  await page.routeWebSocket('**/ws', (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((message) => server.send(message));
    server.onMessage((message) => ws.send(String(message).replace(/<mimeCh>[^<]*<\/mimeCh>/,
      `<mimeCh>${meterBlock({ peak: -60, noise: -20 })}</mimeCh>`)));
  });
  await openUnit(page);
  await expect(page.getByTestId('ch0-level')).toHaveText('-60.0');
  await expect(page.getByTestId('ch0-noise')).toHaveText('-20.0');
});

test('out of reach, the controls are inert and the meters blank', async ({ page }) => {
  const api = await cuttable(page, '/ws');
  await openUnit(page);
  await expect(page.getByTestId('ch0-level')).toHaveText(/\d/);
  await api.cutNow();
  await expect(page.getByTestId('link-state')).toHaveText('not connected');
  await expect(page.getByTestId('ch0-level')).toHaveText('–');
  await expect(page.getByTestId('band0-noise')).toHaveText('–');
  expect(await page.locator('main').evaluate((m) => m.inert)).toBe(true);
  await expect(page.getByTestId('global-on')).toBeDisabled();
  // Neither the keyboard reaches a control.
  await page.getByTestId('ch0-on').focus();
  expect(await page.evaluate(() => document.activeElement.dataset.testid ?? null)).not.toBe('ch0-on');
  api.restore();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('ch0-level')).toHaveText(/\d/);
  await expect(page.getByTestId('global-on')).toBeEnabled();
});

test('one request on the wire at a time while the meters poll', async ({ page }) => {
  // At every frame sent on a request socket, count that socket's requests
  // not yet answered, that one included.
  let sent = 0;
  let mostOnTheWire = 0;
  page.on('websocket', (ws) => {
    if (!ws.url().endsWith('/ws')) return;
    let unanswered = 0;
    ws.on('framesent', () => {
      sent += 1;
      unanswered += 1;
      mostOnTheWire = Math.max(mostOnTheWire, unanswered);
    });
    ws.on('framereceived', () => { unanswered -= 1; });
  });
  await openUnit(page);
  await expect.poll(() => sent, { timeout: 60000 }).toBeGreaterThan(10);
  expect(mostOnTheWire).toBe(1);
});
