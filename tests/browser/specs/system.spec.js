// Unit-wide settings: global switches, static network, firmware update.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const { openUnit, sh, scratchDir } = require('./unit');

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

// An archive as the simulated unit's installation script expects it: files
// with a MANIFEST of their SHA-256 sums.
function updateArchive() {
  const dir = scratchDir();
  fs.mkdirSync(path.join(dir, 'tree/bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'tree/bin/zelapp'), 'new zelapp\n');
  fs.writeFileSync(path.join(dir, 'tree/version'), '1.6\n');
  sh(`cd '${dir}/tree' && sha256sum bin/zelapp version > MANIFEST && tar -czf ../update.tar.gz MANIFEST bin version`);
  return path.join(dir, 'update.tar.gz');
}

test('a firmware update runs to its finished text', async ({ page }) => {
  await openUnit(page);
  const input = page.getByTestId('fw-file');
  await expect(input).toBeEnabled();
  await input.setInputFiles(updateArchive());
  const log = page.getByTestId('fw-status');
  await expect(log).toContainText('File uploaded, attempting to update...');
  await expect(log).toContainText("Update script finished, the front display will say when it's safe to reboot.", { timeout: 60000 });
  await expect(log.locator('li')).toContainText(['Checking the update archive', 'Verifying checksums', 'Staging 2 files']);
  await expect(page.getByTestId('fw-state')).toHaveText('Finished.');
  expect(fs.readFileSync('/home/root/update/version', 'utf8')).toBe('1.6\n');
});
