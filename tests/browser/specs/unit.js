// Helpers shared by the specs: the page opened and connected, commands run
// inside the unit (the tests run in the simulated unit's namespaces).
const { expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

async function openUnit(page) {
  await page.goto('/');
  await expect(page.getByTestId('link-state')).toHaveText('connected');
}

// A slider set as a user releases it: the value goes to the unit.
async function setSlider(page, testId, value) {
  await page.getByTestId(testId).fill(String(value));
}

function sh(command) {
  return execFileSync('sh', ['-c', command], { encoding: 'utf8' });
}

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'zel8d-browser-'));
}

module.exports = { openUnit, setSlider, sh, scratchDir };
