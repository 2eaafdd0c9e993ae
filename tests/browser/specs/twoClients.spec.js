// Two pages on one unit: what one changes, the other shows, also in a
// control that still has the focus.
const { test, expect } = require('@playwright/test');
const { openUnit, unitAnswered, setSlider } = require('./unit');

test('a change made by a second client is seen by the first', async ({ page, browser }) => {
  await openUnit(page);
  const context = await browser.newContext({ httpCredentials: { username: 'admin', password: 'zel8d' } });
  const other = await context.newPage();
  await openUnit(other);

  // The first client clicks a switch, which keeps the focus. The second
  // client changes it back only once the first one's change is in the unit
  // and shown there too: two changes that cross leave the later one in force.
  const on = page.getByTestId('ch1-on');
  await on.click();
  await expect(on).not.toBeChecked();
  await expect(on).toBeFocused();
  await unitAnswered(page);
  await expect(other.getByTestId('ch1-on')).not.toBeChecked();
  await other.getByTestId('ch1-on').check();
  await expect(on).toBeChecked();
  await expect(on).toBeFocused();

  // A level field with the focus, not being typed in, follows too.
  const bias = page.getByTestId('ch1-bias-value');
  await bias.focus();
  await setSlider(other, 'ch1-bias', 3.5);
  await expect(bias).toHaveValue('3.5');
  await expect(bias).toBeFocused();

  await other.getByTestId('ch2-name').fill('Podium');
  await other.getByTestId('ch2-name').press('Enter');
  await expect(page.getByTestId('ch2-name')).toHaveValue('Podium');

  await other.getByTestId('preset-list').selectOption('42');
  await other.getByTestId('preset-name').fill('From the desk');
  await other.getByTestId('preset-store').click();
  await expect(page.getByTestId('preset-list').locator('option[value="42"]')).toHaveText('42: From the desk ● current');
  await expect(page.getByTestId('preset-current')).toHaveText('Preset 42 From the desk');

  await other.getByTestId('global-learn').uncheck();
  await expect(page.getByTestId('global-learn')).not.toBeChecked();
  await other.getByTestId('global-learn').check();
  await expect(page.getByTestId('global-learn')).toBeChecked();
  await context.close();
});
