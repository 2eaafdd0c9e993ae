// The firmware update (last: the update service installs one archive per
// run): the file checked in the browser, the install confirmed with the
// running version, a banner while the script runs, the script's own result,
// and the update followed across a reconnect.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const { openUnit, confirmation, cuttable, sh, scratchDir } = require('./unit');

const script = '/usr/local/var/www/fwupload.sh';

// An archive of the right shape (files with a MANIFEST of their SHA-256
// sums) but without a signature: the unit's script refuses it, which is all
// this test needs of it. Signed installs through the page: releaseLoop.spec.js.
function updateArchive(dir) {
  fs.mkdirSync(path.join(dir, 'tree/bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'tree/bin/zelapp'), 'new zelapp\n');
  fs.writeFileSync(path.join(dir, 'tree/version'), '1.6\n');
  sh(`cd '${dir}/tree' && sha256sum bin/zelapp version > MANIFEST && tar -czf ../update.tar.gz MANIFEST bin version`);
  sh(`cd '${dir}/tree' && tar -czf ../unlisted.tar.gz bin version`);
  fs.writeFileSync(path.join(dir, 'notes.tar.gz'), 'not gzip at all');
  return path.join(dir, 'update.tar.gz');
}

// The installation script held back until the test lets it go.
function holdScript(dir) {
  const gate = path.join(dir, 'go');
  fs.copyFileSync(script, `${script}.held`);
  fs.writeFileSync(script, `#!/bin/sh\nwhile [ ! -e '${gate}' ]; do sleep 0.1; done\nexec ${script}.held\n`, { mode: 0o755 });
  return () => fs.writeFileSync(gate, '');
}

// The last line the script wrote: its result.
function scriptResult() {
  const lines = fs.readFileSync('/home/root/updateStatus', 'utf8').split(/<br\/>|\n/).map((l) => l.trim()).filter(Boolean);
  return lines[lines.length - 1];
}

test('an update is checked, confirmed, and followed to its result across a reconnect', async ({ page }) => {
  const update = await cuttable(page, '/update');
  const dir = scratchDir();
  const archive = updateArchive(dir);
  await openUnit(page);
  const input = page.getByTestId('fw-file');
  const state = page.getByTestId('fw-state');
  const banner = page.getByTestId('fw-banner');
  const archivesSent = () => update.sent.filter((m) => typeof m !== 'string').length;
  await expect(input).toBeEnabled();

  // Refused in the browser: nothing reaches the update service.
  for (const [name, reason] of [['notes.tar.gz', 'it is not a gzip file'], ['unlisted.tar.gz', 'no MANIFEST']]) {
    await input.setInputFiles(path.join(dir, name));
    await expect(state).toContainText(`Not sent: ${name}: `);
    await expect(state).toContainText(reason);
    await expect(state).toHaveClass(/error/);
  }
  await input.setInputFiles(archive);
  await confirmation(page, 'cancel', 'runs software 1.5');
  await expect(state).toContainText('Nothing was changed');
  await expect(banner).toBeHidden();
  expect(archivesSent()).toBe(0);

  const release = holdScript(dir);
  try {
    await input.setInputFiles(archive);
    await confirmation(page, 'ok', 'Do not switch the unit off');
    await expect(page.getByTestId('fw-status')).toContainText('File uploaded, attempting to update...');
    await expect(banner).toBeVisible();
    await expect(state).toHaveText('Updating…');
    expect(archivesSent()).toBe(1);

    // The connection drops while the script runs; the page says so, keeps
    // the banner and picks the update up again once it reconnects.
    await update.cutNow();
    await expect(state).toContainText('Reconnecting');
    await expect(banner).toBeVisible();
    update.restore();
    await expect(state).toHaveText('Updating…');
    // So does a page opened afresh.
    await page.reload();
    await expect(banner).toBeVisible();
    await expect(state).toHaveText('Updating…');
    await expect(input).toBeDisabled();

    release();
    await expect(state).toContainText('The update script has ended', { timeout: 60000 });
  } finally {
    fs.renameSync(`${script}.held`, script);
  }
  await expect(page.getByTestId('fw-result')).toHaveText(scriptResult());
  await expect(page.getByTestId('fw-result')).toContainText('Update failed');
  await expect(banner).toBeHidden();
  await expect(page.getByTestId('fw-status').locator('li')).toContainText(['Checking the update archive']);
  // After the archive, nothing the service could take for another one.
  const first = update.sent.findIndex((m) => typeof m !== 'string');
  const after = update.sent.slice(first + 1);
  expect(after).toContain('wsopen');
  expect(after.filter((m) => m !== '' && m !== 'wsopen')).toEqual([]);
});
