// Unit-wide settings: global switches, start-up mode, front-panel firmware,
// audio routing and sample rate, static network settings.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const { openUnit, unitAnswered, setSlider, confirmation, sh } = require('./unit');

test('the global switches reach the unit and come back', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('global-learn').uncheck();
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('global-learn')).not.toBeChecked();
  await page.getByTestId('global-learn').check();
  await unitAnswered(page);
  await page.reload();
  await expect(page.getByTestId('global-learn')).toBeChecked();
});

// Before the unit's answers arrive the switches show the page's defaults: a
// click then would act on those (an uncheck of a box shown unticked does
// nothing) and the change the user meant is lost.
test('the controls open only once they show what the unit holds', async ({ page }) => {
  let held = [];
  let client;
  await page.routeWebSocket('**/ws', (ws) => {
    client = ws;
    const server = ws.connectToServer();
    ws.onMessage((message) => server.send(message));
    server.onMessage((message) => (held ? held.push(message) : ws.send(message)));
  });
  await page.goto('/');
  await expect.poll(() => held.length).toBeGreaterThan(0);
  await expect(page.getByTestId('link-state')).not.toHaveText('connected');
  await expect(page.getByTestId('global-learn')).toBeDisabled();
  expect(await page.locator('main').evaluate((m) => m.inert)).toBe(true);

  const answers = held;
  held = null;
  for (const message of answers) client.send(message);
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  // At once, not after a later poll: both switches are on in the unit.
  expect(await page.getByTestId('global-learn').isChecked()).toBe(true);
  expect(await page.getByTestId('global-on').isChecked()).toBe(true);
});

test('factory settings are applied live only once confirmed', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('ch7-bands').click();
  await setSlider(page, 'band0-atten', -3);
  await expect(page.getByTestId('band0-atten-value')).toHaveValue('-3.0');
  await page.getByTestId('boot-mode').selectOption('1');
  await page.getByTestId('boot-apply').click();
  await confirmation(page, 'cancel', 'Every channel is reset now');
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await page.getByTestId('ch7-bands').click();
  await expect(page.getByTestId('band0-atten-value')).toHaveValue('-3.0');

  await page.getByTestId('boot-mode').selectOption('1');
  await page.getByTestId('boot-apply').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('boot-status')).toContainText('Applied: Factory settings');
  await expect(page.getByTestId('band0-atten-value')).toHaveValue('-10.0');
  await page.getByTestId('ch0-bands').click();
});

test('the front-panel firmware is sent only once confirmed', async ({ page }) => {
  const copy = '/home/root/zel8d_fp.bin';
  fs.rmSync(copy, { force: true });
  await openUnit(page);
  await page.getByTestId('fp-firmware').click();
  await confirmation(page, 'cancel', 'front panel cannot be used until the transfer ends');
  await expect(page.getByTestId('boot-status')).toBeHidden();
  expect(fs.existsSync(copy)).toBe(false);
  await page.getByTestId('fp-firmware').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('boot-status')).toHaveText('Front-panel firmware transfer started.');
  expect(fs.existsSync(copy)).toBe(true);
});

test('the routing in force and a limited sample rate are shown with the reason', async ({ page }) => {
  await openUnit(page);
  // The simulated clocks are locked: the unit stays on AES3 / Dante.
  await expect(page.getByTestId('io-current')).toHaveText('AES3 / Dante (clock locked)');
  await page.getByTestId('io-select').selectOption('0');
  await page.getByTestId('io-apply').click();
  await expect(page.getByTestId('io-feedback')).toHaveText('Not taken: a clock is locked, so the unit stays on AES3 / Dante.');
  await expect(page.getByTestId('io-select')).toHaveValue('1');

  const rate = page.getByTestId('rate');
  const feedback = page.getByTestId('rate-feedback');
  const cases = [
    ['8000', '44000', /limited to 44000 Hz/],
    ['44100', '44100', /differs from the AES input \(48000 Hz\)/],
    ['48000', '48000', /^Set: 48000 Hz\.$/],
  ];
  for (const [typed, held, says] of cases) {
    await rate.fill(typed);
    await page.getByTestId('rate-apply').click();
    await expect(feedback).toHaveText(says);
    await expect(rate).toHaveValue(held);
    await expect(page.getByTestId('sample-rate')).toHaveText(held);
  }
});

test('static network settings are confirmed, applied to eth0, and a refused one is shown by its field', async ({ page }) => {
  await openUnit(page);
  await expect(page.getByTestId('dhcp')).toBeChecked();
  const before = sh('ip -4 addr show dev eth0');
  await page.getByTestId('dhcp').uncheck();
  await page.getByTestId('ip-addr').fill('192.168.7.50');
  await page.getByTestId('ip-mask').fill('255.255.255.0');
  await page.getByTestId('ip-gateway').fill('192.168.7.1');
  await page.getByTestId('network-apply').click();
  await confirmation(page, 'cancel', 'The unit moves to 192.168.7.50');
  expect(sh('ip -4 addr show dev eth0')).toBe(before);
  // Cancelled: the form shows what is in force again.
  await expect(page.getByTestId('dhcp')).toBeChecked();
  await expect(page.getByTestId('ip-addr')).not.toHaveValue('192.168.7.50');
  await page.getByTestId('dhcp').uncheck();
  await page.getByTestId('ip-addr').fill('192.168.7.50');
  await page.getByTestId('ip-mask').fill('255.255.255.0');
  await page.getByTestId('ip-gateway').fill('192.168.7.1');

  await page.getByTestId('network-apply').click();
  await confirmation(page, 'ok', 'reconnects at the new address');
  await expect(page.getByTestId('network-status')).toContainText('The unit is now at http://192.168.7.50/');
  await expect.poll(() => sh('ip -4 addr show dev eth0'), { timeout: 30000 }).toContain('192.168.7.50/24');
  expect(sh('ip route show default')).toContain('via 192.168.7.1');
  // A value eth0 cannot take is reported next to its field, with the one
  // still in force.
  await page.getByTestId('ip-addr').fill('192.168.7.300');
  await page.getByTestId('network-apply').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('network-status')).toContainText('Not taken');
  await expect(page.getByTestId('ip-addr-feedback')).toContainText('192.168.7.50 is in force');
  await expect(page.getByTestId('ip-addr')).toHaveValue('192.168.7.50');
});
