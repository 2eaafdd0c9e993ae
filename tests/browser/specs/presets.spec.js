// Presets: store, recall, delete; archive download and a refused upload.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const { openUnit, setSlider, sh, scratchDir } = require('./unit');

async function slot(page, n) {
  await page.getByTestId('preset-list').selectOption(String(n));
}

test('store, recall and delete a preset', async ({ page }) => {
  await openUnit(page);
  await setSlider(page, 'ch0-bias', -3);
  await slot(page, 3);
  await page.getByTestId('preset-name').fill('Scene A');
  await page.getByTestId('preset-store').click();
  await expect(page.getByTestId('preset-status')).toHaveText('Stored: preset 3.');
  await expect(page.getByTestId('preset-list').locator('option[value="3"]')).toHaveText('3: Scene A');

  await setSlider(page, 'ch0-bias', 6);
  await expect(page.getByTestId('ch0-bias-value')).toHaveText('6.0');
  await page.getByTestId('preset-recall').click();
  await expect(page.getByTestId('preset-status')).toHaveText('Recalled: preset 3.');
  await expect(page.getByTestId('ch0-bias-value')).toHaveText('-3.0');

  await page.getByTestId('preset-name').fill('Scene B');
  await page.getByTestId('preset-rename').click();
  await expect(page.getByTestId('preset-list').locator('option[value="3"]')).toHaveText('3: Scene B');

  await page.getByTestId('preset-delete').click();
  await expect(page.getByTestId('preset-status')).toHaveText('Deleted: preset 3.');
  await expect(page.getByTestId('preset-list').locator('option[value="3"]')).not.toContainText('Scene');
  expect(fs.existsSync('/mnt/fs/P3')).toBe(false);
});

test('the preset archive downloads', async ({ page }) => {
  await openUnit(page);
  await slot(page, 8);
  await page.getByTestId('preset-name').fill('In archive');
  await page.getByTestId('preset-store').click();
  await expect(page.getByTestId('preset-status')).toHaveText('Stored: preset 8.');
  const download = page.waitForEvent('download');
  await page.getByTestId('preset-download').click();
  const file = await (await download).path();
  const names = sh(`tar -tzf '${file}'`).split('\n');
  expect(names.map((n) => n.replace(/^\.\//, ''))).toContain('P8');
});

test('a bad archive is refused with a message and the presets stay as they were', async ({ page }) => {
  await openUnit(page);
  await slot(page, 7);
  await page.getByTestId('preset-name').fill('Keep');
  await page.getByTestId('preset-store').click();
  await expect(page.getByTestId('preset-status')).toHaveText('Stored: preset 7.');
  const before = sh('cd /mnt/fs && ls P* | sort && cat P*');

  const dir = scratchDir();
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'not an archive');
  fs.writeFileSync(path.join(dir, 'P1'), '<preset/>');
  fs.writeFileSync(path.join(dir, 'evil'), 'x');
  sh(`cd '${dir}' && tar -czf stranger.tar.gz P1 evil`);
  sh(`head -c 300 /dev/urandom | { printf '\\037\\213'; cat; } > '${dir}/broken.gz'`);
  const cases = [
    ['notes.txt', 'it is not a gzip file'],
    ['stranger.tar.gz', 'which is not a preset file'],
    ['broken.gz', 'the gzip data is damaged'],
  ];
  for (const [name, reason] of cases) {
    await page.getByTestId('preset-upload').setInputFiles(path.join(dir, name));
    await expect(page.getByTestId('preset-status')).toContainText('Upload refused');
    await expect(page.getByTestId('preset-status')).toContainText(reason);
    await expect(page.getByTestId('preset-status')).toHaveClass(/error/);
    await page.getByTestId('preset-status').evaluate((n) => { n.textContent = ''; });
  }
  expect(sh('cd /mnt/fs && ls P* | sort && cat P*')).toBe(before);
  await expect(page.getByTestId('preset-list').locator('option[value="7"]')).toHaveText('7: Keep');
});

test('a full flash is reported and the preset stays as it was', async ({ page }) => {
  // A small flash of its own over the unit's, filled once a preset is on it.
  sh('mount -t tmpfs -o size=512k zelfullflash /mnt/fs');
  try {
    await openUnit(page);
    await slot(page, 6);
    await page.getByTestId('preset-name').fill('Before');
    await page.getByTestId('preset-store').click();
    await expect(page.getByTestId('preset-status')).toHaveText('Stored: preset 6.');
    const before = fs.readFileSync('/mnt/fs/P6');
    sh('cat /dev/zero > /mnt/fs/filler 2>/dev/null || true');

    await page.getByTestId('preset-name').fill('After');
    await page.getByTestId('preset-store').click();
    await expect(page.getByTestId('preset-status')).toHaveText('Not done: not stored: flash full.');
    await expect(page.getByTestId('preset-status')).toHaveClass(/error/);
    expect(fs.readFileSync('/mnt/fs/P6').equals(before)).toBe(true);
  } finally {
    sh('umount /mnt/fs');
  }
});
