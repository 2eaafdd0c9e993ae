// The page and both services are behind the unit's login.
const { test, expect } = require('@playwright/test');
const { openUnit } = require('./unit');

test('a wrong password is refused for the page and both services', async ({ browser, baseURL }) => {
  const context = await browser.newContext({ httpCredentials: { username: 'admin', password: 'wrong' } });
  for (const path of ['/', '/js/main.js', '/ws', '/update', '/presetdump.bin']) {
    const response = await context.request.get(baseURL + path);
    expect(response.status(), path).toBe(401);
  }
  await context.close();
});

test('the right login opens the page, which reaches the unit', async ({ page }) => {
  await openUnit(page);
  await expect(page.getByTestId('sw-version')).toHaveText('1.5');
  await expect(page.getByTestId('dsp-version')).toHaveText('2.1');
  await expect(page.getByTestId('fpga-version')).toHaveText(/^\d+\.\d+$/);
  await expect(page.getByTestId('sample-rate')).toHaveText('48000');
  await expect(page.getByTestId('pll-ds')).toHaveText('locked');
  await expect(page.getByTestId('fw-file')).toBeEnabled();
});

test('a new login takes effect at once and the old one stops working', async ({ page, browser, baseURL }) => {
  await openUnit(page);
  const status = async (username, password) => {
    const context = await browser.newContext({ httpCredentials: { username, password } });
    const code = (await context.request.get(baseURL + '/')).status();
    await context.close();
    return code;
  };
  const change = async (p, username, password) => {
    await p.getByTestId('login-user').fill(username);
    await p.getByTestId('login-password').fill(password);
    await p.getByTestId('login-repeat').fill(password);
    await p.getByTestId('login-apply').click();
    await expect(p.getByTestId('login-status')).toContainText('Login changed');
  };
  await change(page, 'operator', 'n3w-secret');
  expect(await status('operator', 'n3w-secret')).toBe(200);
  expect(await status('admin', 'zel8d')).toBe(401);
  // The open connection stays usable; put the factory login back.
  await change(page, 'admin', 'zel8d');
  expect(await status('admin', 'zel8d')).toBe(200);
  expect(await status('operator', 'n3w-secret')).toBe(401);
});

test('a login is changed only with both fields, the password twice alike, and as the unit takes it', async ({ page, browser, baseURL }) => {
  await openUnit(page);
  const status = page.getByTestId('login-status');
  const cases = [
    ['', 'secret', 'secret', 'both the user name and the password are needed'],
    ['operator', '', '', 'both the user name and the password are needed'],
    ['operator', 'secret', 'secreT', 'the two passwords differ'],
    ['operator', 'ünïcödé-pässwörd', 'ünïcödé-pässwörd', 'more than 16 bytes'],
    // The unit refuses a colon in the user name and keeps the login.
    ['op:erator', 'secret', 'secret', 'Login not changed: the unit kept “admin”'],
  ];
  for (const [user, password, repeat, says] of cases) {
    await page.getByTestId('login-user').fill(user);
    await page.getByTestId('login-password').fill(password);
    await page.getByTestId('login-repeat').fill(repeat);
    await page.getByTestId('login-apply').click();
    await expect(status).toContainText(says);
    await expect(status).toHaveClass(/error/);
    await status.evaluate((n) => { n.textContent = ''; });
  }
  const context = await browser.newContext({ httpCredentials: { username: 'admin', password: 'zel8d' } });
  expect((await context.request.get(baseURL + '/')).status()).toBe(200);
  await context.close();
});
