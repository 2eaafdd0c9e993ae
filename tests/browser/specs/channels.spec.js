// Channel strips: names, links, settings and live meters.
const { test, expect } = require('@playwright/test');
const { openUnit, setSlider } = require('./unit');

test('a renamed channel keeps its name after a reload', async ({ page }) => {
  await openUnit(page);
  const name = page.getByTestId('ch3-name');
  // Markup characters travel as text, both ways.
  await name.fill('Mic <1> & "A"');
  await name.press('Enter');
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await expect(page.getByTestId('ch3-name')).toHaveValue('Mic <1> & "A"');
});

test('linked channels both follow a change, and part again', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('ch4-link').check();
  await expect(page.getByTestId('strip-5')).toHaveClass(/linked-left/);
  await setSlider(page, 'ch4-bias', 4.5);
  await expect(page.getByTestId('ch5-bias-value')).toHaveText('4.5');
  await setSlider(page, 'ch5-atten', -12);
  await expect(page.getByTestId('ch4-atten-value')).toHaveText('-12.0');
  await page.getByTestId('ch5-on').uncheck();
  await expect(page.getByTestId('ch4-on')).not.toBeChecked();
  await page.getByTestId('ch5-on').check();

  await page.getByTestId('ch4-link').uncheck();
  await expect(page.getByTestId('strip-5')).not.toHaveClass(/linked-left/);
  await setSlider(page, 'ch4-bias', -2);
  // Parted: the other channel keeps what it had (as the unit reports it).
  await page.reload();
  await expect(page.getByTestId('ch4-bias-value')).toHaveText('-2.0');
  await expect(page.getByTestId('ch5-bias-value')).toHaveText('4.5');
});

test('a band group setting reaches the selected channel', async ({ page }) => {
  await openUnit(page);
  await page.getByTestId('ch2-bands').click();
  await expect(page.getByTestId('bands-title')).toContainText('channel 3');
  await setSlider(page, 'band1-atten', -7.5);
  await page.reload();
  await expect(page.getByTestId('link-state')).toHaveText('connected');
  await page.getByTestId('ch2-bands').click();
  await expect(page.getByTestId('band1-atten-value')).toHaveText('-7.5');
  await page.getByTestId('ch0-bands').click();
  await expect(page.getByTestId('band1-atten-value')).not.toHaveText('-7.5');
});

test('the meters move while the FPGA simulator runs', async ({ page }) => {
  await openUnit(page);
  const seen = new Set();
  await expect.poll(async () => {
    for (const id of ['ch0-noise', 'ch0-level', 'band0-level']) {
      seen.add(`${id}=${await page.getByTestId(id).textContent()}`);
    }
    // Each meter showed at least two different numbers.
    return ['ch0-noise', 'ch0-level', 'band0-level'].every((id) =>
      [...seen].filter((s) => s.startsWith(`${id}=`) && /-?\d/.test(s)).length >= 2);
  }, { intervals: [200], timeout: 30000 }).toBe(true);
});

test('one request on the wire at a time while the meters poll', async ({ page }) => {
  // At every frame sent on a request socket, count that socket's requests
  // not yet answered, that one included.
  let sent = 0;
  let mostOnTheWire = 0;
  page.on('websocket', (ws) => {
    if (!ws.url().endsWith('/ws')) return;
    let unanswered = 0;
    ws.on('framesent', () => {
      sent += 1;
      unanswered += 1;
      mostOnTheWire = Math.max(mostOnTheWire, unanswered);
    });
    ws.on('framereceived', () => { unanswered -= 1; });
  });
  await openUnit(page);
  await expect.poll(() => sent, { timeout: 60000 }).toBeGreaterThan(10);
  expect(mostOnTheWire).toBe(1);
});
