// The page at desk and tablet sizes: every section usable without sideways
// scrolling, forms as labelled rows, touch-sized targets; no serious
// accessibility faults. Also takes the pictures of the page for the docs
// (into ZEL_SCREENSHOT_DIR when set, else into the results).
const { test, expect } = require('@playwright/test');
const AxeBuilder = require('@axe-core/playwright').default;
const path = require('node:path');
const { openUnit } = require('./unit');

const pictures = process.env.ZEL_SCREENSHOT_DIR || process.env.ZEL_RESULTS || 'results';
const names = ['Lectern', 'Lapel 1', 'Lapel 2', 'Handheld', 'Panel L', 'Panel R', 'Audience', 'Ambience'];

// Names for the pictures, all in one request.
async function showNames(page) {
  await page.evaluate((all) => new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://${location.host}/ws`);
    const chans = all.map((name, i) => `<chan idx="${i}" quiet="1"><name>${name}</name></chan>`).join('');
    ws.onopen = () => ws.send(`<r>${chans}</r>`);
    ws.onmessage = () => { ws.close(); resolve(); };
    ws.onerror = () => reject(new Error('no connection to /ws'));
  }), names);
  await expect(page.getByTestId('ch7-name')).toHaveValue(names[7]);
}

// Meters with readings, the pointer out of the way.
async function settle(page) {
  await expect(page.getByTestId('ch0-level')).toHaveText(/\d/);
  await expect(page.getByTestId('band0-level')).toHaveText(/\d/);
  await page.mouse.move(0, 0);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
}

for (const [width, height] of [[1024, 768], [768, 1024]]) {
  test(`every section works at ${width} × ${height}`, async ({ page }) => {
    await page.setViewportSize({ width, height });
    await openUnit(page);
    await showNames(page);
    const faults = await page.evaluate(() => {
      const found = [];
      const viewWidth = document.documentElement.clientWidth;
      if (document.documentElement.scrollWidth > viewWidth) found.push(`the page scrolls sideways (${document.documentElement.scrollWidth} px)`);
      const visible = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
      const name = (e) => e.dataset.testid || e.id || e.textContent.trim().slice(0, 20) || e.tagName;
      const controls = [...document.querySelectorAll('main input:not(.hidden-file), main select, main button, main .button, main label.check, header input, header a')]
        .filter(visible);
      for (const e of controls) {
        const r = e.getBoundingClientRect();
        if (r.left < 0 || r.right > viewWidth + 0.5) found.push(`${name(e)} is cut off (${Math.round(r.left)}..${Math.round(r.right)})`);
        // The box it sits in holds it whole.
        const box = e.closest('.strip, .band, .form, .row, .level, section');
        if (box) {
          const b = box.getBoundingClientRect();
          if (r.left < b.left - 0.5 || r.right > b.right + 0.5) found.push(`${name(e)} sticks out of its ${box.className || box.tagName}`);
        }
        const touch = e.matches('input[type=checkbox]') ? e.closest('label, .check') : e;
        if (touch && touch.getBoundingClientRect().height < 40) found.push(`${name(e)} is a small target (${Math.round(touch.getBoundingClientRect().height)} px)`);
      }
      // No field is wider than what shows it.
      for (const e of document.querySelectorAll('main *')) {
        if (visible(e) && !e.matches('input, select, .bar') && e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX === 'hidden') {
          found.push(`${name(e)} cuts its content`);
        }
      }
      // Labelled rows: each label beside its field, on the field's line.
      for (const label of document.querySelectorAll('.form label[for]')) {
        const field = document.getElementById(label.htmlFor);
        const l = label.getBoundingClientRect();
        const f = (field.closest('.check') || field).getBoundingClientRect();
        const sameLine = Math.abs((l.top + l.bottom) / 2 - (f.top + f.bottom) / 2) < 8;
        if (!sameLine || l.right > f.left) found.push(`the label "${label.textContent}" is apart from its field`);
      }
      return found;
    });
    expect(faults).toEqual([]);
    // Strips overlap nothing: each one beside or below the previous.
    const boxes = await page.locator('.strip').evaluateAll((strips) => strips.map((s) => s.getBoundingClientRect().toJSON()));
    for (let i = 1; i < boxes.length; i++) {
      const [a, b] = [boxes[i - 1], boxes[i]];
      expect(a.right <= b.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5, `strips ${i} and ${i + 1} overlap`).toBe(true);
    }
    if (width > height) {
      await settle(page);
      await page.screenshot({ path: path.join(pictures, 'page-tablet.png') });
    }
  });
}

test('the page at a desk, pictured', async ({ page }) => {
  await page.setViewportSize({ width: 1600, height: 1000 });
  await openUnit(page);
  await showNames(page);
  await settle(page);
  await page.screenshot({ path: path.join(pictures, 'page-desktop.png') });
});

test('axe-core finds no serious or critical accessibility fault', async ({ page }) => {
  await openUnit(page);
  await expect(page.getByTestId('preset-list').locator('option')).toHaveCount(100);
  const { violations } = await new AxeBuilder({ page }).analyze();
  const serious = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 5).join(', ')})`);
  expect(serious).toEqual([]);
});
