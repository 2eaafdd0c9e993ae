// Unit-wide settings: global switches, static network.
const { test, expect } = require('@playwright/test');
const { openUnit, sh } = require('./unit');

test('the global switches reach the unit and come back', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('global-learn').uncheck();
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('global-learn')).not.toBeChecked();
  await page.getByTestId('global-learn').check();
  await page.reload();
  await expect(page.getByTestId('global-learn')).toBeChecked();
});

test('static network settings are applied to eth0', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('dhcp').uncheck();
  await page.getByTestId('ip-addr').fill('192.168.7.50');
  await page.getByTestId('ip-mask').fill('255.255.255.0');
  await page.getByTestId('ip-gateway').fill('192.168.7.1');
  await page.getByTestId('network-apply').click();
  await expect(page.getByTestId('network-status')).toHaveText('Network settings applied.');
  await expect.poll(() => sh('ip -4 addr show dev eth0'), { timeout: 30000 }).toContain('192.168.7.50/24');
  expect(sh('ip route show default')).toContain('via 192.168.7.1');
  // A value eth0 cannot take is reported with the one still in force.
  await page.getByTestId('ip-addr').fill('192.168.7.300');
  await page.getByTestId('network-apply').click();
  await expect(page.getByTestId('network-status')).toContainText('Not taken');
  await expect(page.getByTestId('ip-addr')).toHaveValue('192.168.7.50');
});
