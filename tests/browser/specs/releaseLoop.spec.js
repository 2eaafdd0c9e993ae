// The release loop as the unit's owner lives it, one step per start of the
// unit: releaseLoop_test.sh packages the versions, restarts the unit between
// the steps and names the step in ZEL_RELEASE_STEP. The ordinary run, on a
// unit without slots, skips them.
const { test, expect } = require('@playwright/test');
const { openUnit, confirmation } = require('./unit');

const step = process.env.ZEL_RELEASE_STEP;

// An install checks and writes a whole version: slow on a loaded machine.
test.setTimeout(300000);

async function shows(page, version, image) {
  await openUnit(page);
  await expect(page.getByTestId('fw-version')).toHaveText(version);
  await expect(page.getByTestId('fallback')).toHaveText(image);
}

// The archive through the firmware section, its status followed to the last line.
async function upload(page, archive, version) {
  const input = page.getByTestId('fw-file');
  await expect(input).toBeEnabled();
  await input.setInputFiles(archive);
  await confirmation(page, 'ok', 'Do not switch the unit off');
  const lines = page.getByTestId('fw-status').locator('li');
  await expect(lines.first()).toHaveText('File uploaded, attempting to update...');
  const installed = `Version ${version} is installed and starts with the next start of the unit; it is safe to switch off the unit now.`;
  await expect(page.getByTestId('fw-result')).toHaveText(installed, { timeout: 240000 });
  await expect(lines).toContainText([
    'File uploaded, attempting to update...',
    'Checking the update archive',
    'Checking the signature',
    'Verifying checksums',
    /^Installing version .* into slot [ab]$/,
    /^Checking slot [ab]$/,
    installed,
  ]);
  await expect(page.getByTestId('fw-state')).toContainText('The update script has ended');
}

test('the factory version takes a signed update through the page', async ({ page }) => {
  test.skip(step !== 'update', 'a step of releaseLoop_test.sh');
  await shows(page, process.env.ZEL_VERSION_BEFORE, 'main image');
  await upload(page, process.env.ZEL_UPDATE_ARCHIVE, process.env.ZEL_VERSION_AFTER);
});

test('after the restart the new version runs, and takes the next update', async ({ page }) => {
  test.skip(step !== 'restarted', 'a step of releaseLoop_test.sh');
  await shows(page, process.env.ZEL_VERSION_BEFORE, 'main image');
  await upload(page, process.env.ZEL_UPDATE_ARCHIVE, process.env.ZEL_VERSION_AFTER);
});

test('a version that did not come up is left for the one before, and the unit says so', async ({ page }) => {
  test.skip(step !== 'fallback', 'a step of releaseLoop_test.sh');
  await shows(page, process.env.ZEL_VERSION_BEFORE, 'fallback image');
});
