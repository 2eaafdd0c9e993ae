// Presets: store, recall, rename, delete, each confirmed where it loses
// something; archive download and upload.
const { test, expect } = require('@playwright/test');
const fs = require('node:fs');
const path = require('node:path');
const { openUnit, setSlider, confirmation, sh, scratchDir } = require('./unit');

async function slot(page, n) {
  await page.getByTestId('preset-list').selectOption(String(n));
}

function option(page, n) {
  return page.getByTestId('preset-list').locator(`option[value="${n}"]`);
}

async function storeEmpty(page, n, name) {
  await slot(page, n);
  await page.getByTestId('preset-name').fill(name);
  await page.getByTestId('preset-store').click();
  await expect(page.getByTestId('preset-status')).toHaveText(`Stored: preset ${n} “${name}”.`);
}

test('no slot is chosen at first, and only stored presets can be recalled, renamed or deleted', async ({ page }) => {
  await openUnit(page);
  await expect(option(page, 0)).toHaveText(/^0: /);
  expect(await page.getByTestId('preset-list').inputValue()).toBe('');
  for (const id of ['store', 'recall', 'rename', 'delete']) await expect(page.getByTestId(`preset-${id}`)).toBeDisabled();
  await slot(page, 55);
  await expect(option(page, 55)).toHaveText('55: (empty)');
  await expect(page.getByTestId('preset-store')).toBeEnabled();
  for (const id of ['recall', 'rename', 'delete']) await expect(page.getByTestId(`preset-${id}`)).toBeDisabled();
});

test('store, recall and delete a preset, each loss confirmed first', async ({ page }) => {
  await openUnit(page);
  await setSlider(page, 'ch0-bias', -3);
  await storeEmpty(page, 3, 'Scene A');
  await expect(option(page, 3)).toHaveText('3: Scene A ● current');
  await expect(page.getByTestId('preset-current')).toHaveText('Preset 3 Scene A');
  const stored = fs.readFileSync('/mnt/fs/P3', 'utf8');

  await setSlider(page, 'ch0-bias', 6);
  await expect(page.getByTestId('preset-current')).toHaveText('Preset 3 Scene A (changed since)');

  // Overwriting asks; cancel leaves the stored preset as it was.
  await page.getByTestId('preset-store').click();
  await confirmation(page, 'cancel', 'cannot be brought back');
  expect(fs.readFileSync('/mnt/fs/P3', 'utf8')).toBe(stored);

  // Recall asks, says that learning starts again, and what is lost.
  await page.getByTestId('preset-recall').click();
  await confirmation(page, 'cancel', /start their learning again.*changes made since preset 3/);
  await expect(page.getByTestId('ch0-bias-value')).toHaveValue('6.0');
  await page.getByTestId('preset-recall').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('preset-status')).toHaveText('Recalled: preset 3 “Scene A”.');
  await expect(page.getByTestId('ch0-bias-value')).toHaveValue('-3.0');
  await expect(page.getByTestId('preset-current')).toHaveText('Preset 3 Scene A');

  await setSlider(page, 'ch0-bias', 1);
  await page.getByTestId('preset-store').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('preset-status')).toHaveText('Stored: preset 3 “Scene A”.');
  expect(fs.readFileSync('/mnt/fs/P3', 'utf8')).not.toBe(stored);

  await page.getByTestId('preset-name').fill('Scene B');
  await page.getByTestId('preset-rename').click();
  await expect(option(page, 3)).toHaveText('3: Scene B ● current');

  await page.getByTestId('preset-delete').click();
  await confirmation(page, 'cancel', 'cannot be brought back');
  expect(fs.existsSync('/mnt/fs/P3')).toBe(true);
  await page.getByTestId('preset-delete').click();
  await confirmation(page, 'ok');
  await expect(page.getByTestId('preset-status')).toHaveText('Deleted: preset 3.');
  await expect(option(page, 3)).toHaveText('3: (empty)');
  await expect(page.getByTestId('preset-recall')).toBeDisabled();
  expect(fs.existsSync('/mnt/fs/P3')).toBe(false);
});

test('a recall of a preset deleted meanwhile says so and changes nothing', async ({ page }) => {
  await openUnit(page);
  await storeEmpty(page, 7, 'Short-lived');
  await setSlider(page, 'ch0-bias', 2);
  await page.getByTestId('preset-recall').click();
  await expect(page.getByTestId('confirm')).toBeVisible();
  // Another client deletes it while the question is open.
  await page.evaluate(() => new Promise((resolve) => {
    const ws = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`);
    ws.onopen = () => ws.send('<r><preset delete="7"/></r>');
    ws.onmessage = () => {
      ws.close();
      resolve();
    };
  }));
  await confirmation(page, 'ok');
  await expect(page.getByTestId('preset-status')).toHaveText(/^Not done: not recalled/);
  await expect(page.getByTestId('preset-current')).toHaveText('No preset recalled');
  await expect(page.getByTestId('ch0-bias-value')).toHaveValue('2.0');
});

test('the preset archive downloads', async ({ page }) => {
  await openUnit(page);
  await storeEmpty(page, 8, 'In archive');
  const download = page.waitForEvent('download');
  await page.getByTestId('preset-download').click();
  const file = await (await download).path();
  const names = sh(`tar -tzf '${file}'`).split('\n');
  expect(names.map((n) => n.replace(/^\.\//, ''))).toContain('P8');
});

test('a bad archive is refused with a message and the presets stay as they were', async ({ page }) => {
  await openUnit(page);
  await storeEmpty(page, 7, 'Keep');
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
  await expect(option(page, 7)).toHaveText('7: Keep ● current');
});

test('an upload replaces every preset only once confirmed, and offers the download first', async ({ page }) => {
  await openUnit(page);
  await storeEmpty(page, 11, 'Uploaded');
  const dir = scratchDir();
  sh(`cd /mnt/fs && tar -czf '${dir}/one.tgz' P11`);
  await storeEmpty(page, 12, 'Replaced');

  await page.getByTestId('preset-upload').setInputFiles(path.join(dir, 'one.tgz'));
  await expect(page.getByTestId('confirm-text')).toContainText('removes all of its presets first');
  const download = page.waitForEvent('download');
  await page.getByTestId('confirm-download').click();
  expect(sh(`tar -tzf '${await (await download).path()}'`)).toContain('P12');
  await confirmation(page, 'cancel');
  await expect(page.getByTestId('preset-status')).toContainText('The presets are unchanged');
  await expect(option(page, 12)).toHaveText('12: Replaced ● current');

  await page.getByTestId('preset-upload').setInputFiles(path.join(dir, 'one.tgz'));
  await confirmation(page, 'ok', 'the 1 preset of one.tgz');
  await expect(page.getByTestId('preset-status')).toContainText('1 preset installed');
  await expect(option(page, 12)).toHaveText('12: (empty)');
  await expect(option(page, 11)).toHaveText(/^11: Uploaded/);
  expect(fs.existsSync('/mnt/fs/P12')).toBe(false);
});

test('a full flash is reported and the preset stays as it was', async ({ page }) => {
  // A small flash of its own over the unit's, filled once a preset is on it.
  sh('mount -t tmpfs -o size=512k zelfullflash /mnt/fs');
  try {
    await openUnit(page);
    await storeEmpty(page, 6, 'Before');
    const before = fs.readFileSync('/mnt/fs/P6');
    sh('cat /dev/zero > /mnt/fs/filler 2>/dev/null || true');

    await page.getByTestId('preset-name').fill('After');
    await page.getByTestId('preset-store').click();
    await confirmation(page, 'ok');
    await expect(page.getByTestId('preset-status')).toHaveText('Not done: not stored: flash full.');
    await expect(page.getByTestId('preset-status')).toHaveClass(/error/);
    expect(fs.readFileSync('/mnt/fs/P6').equals(before)).toBe(true);
  } finally {
    sh('umount /mnt/fs');
  }
});
