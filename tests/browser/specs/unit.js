// Helpers shared by the specs: the page opened and connected, the
// confirmation dialog answered, commands run inside the unit (the tests run
// in the simulated unit's namespaces).
const { expect } = require('@playwright/test');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

async function openUnit(page) {
  await page.goto('/');
  await expect(page.getByTestId('link-state')).toHaveText('connected');
}

// Until the unit has answered every change made so far (polls do not
// count): a change made on the page is in the unit, and a reload shows it.
async function unitAnswered(page) {
  await expect(page.getByTestId('link-state')).toHaveAttribute('aria-busy', 'false');
}

// Until the unit has answered a level's request.
async function levelAnswered(page, testId) {
  await expect(page.getByTestId(`${testId}-level`)).not.toHaveAttribute('aria-busy', 'true');
}

// A slider set as a user releases it: the value goes to the unit.
async function setSlider(page, testId, value) {
  await page.getByTestId(testId).fill(String(value));
  await levelAnswered(page, testId);
}

// A number typed into a level's field and left: the value goes to the unit.
async function typeLevel(page, testId, value) {
  const field = page.getByTestId(`${testId}-value`);
  await field.fill(String(value));
  await field.press('Tab');
  await levelAnswered(page, testId);
}

// Answers the open confirmation ('ok' or 'cancel') after checking that it
// says `says` (a text or a pattern).
async function confirmation(page, answer, says) {
  const dialog = page.getByTestId('confirm');
  await expect(dialog).toBeVisible();
  if (says) await expect(page.getByTestId('confirm-text')).toContainText(says);
  await page.getByTestId(`confirm-${answer}`).click();
  await expect(dialog).toBeHidden();
}

// Lets a test cut the page's connection to a service and let it back:
// while cut, every new connection is closed at once, as when the unit is
// out of reach. The route must be set before the page opens.
async function cuttable(page, servicePath) {
  const state = { cut: false, open: [], sent: [] };
  await page.routeWebSocket(`**${servicePath}`, (ws) => {
    if (state.cut) {
      ws.close();
      return;
    }
    const server = ws.connectToServer();
    ws.onMessage((message) => {
      state.sent.push(message);
      server.send(message);
    });
    state.open.push(ws);
  });
  state.cutNow = async () => {
    state.cut = true;
    for (const ws of state.open.splice(0)) await ws.close();
  };
  state.restore = () => { state.cut = false; };
  return state;
}

function sh(command) {
  return execFileSync('sh', ['-c', command], { encoding: 'utf8' });
}

function scratchDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'zel8d-browser-'));
}

module.exports = { openUnit, unitAnswered, setSlider, typeLevel, confirmation, cuttable, sh, scratchDir };
