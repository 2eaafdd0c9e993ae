// Debian's Chromium (never a downloaded browser), headless; the tests share
// one simulated unit and run in order. ZEL_BASE_URL and ZEL_RESULTS come
// from runInUnit.sh.
const { defineConfig } = require('@playwright/test');

const results = process.env.ZEL_RESULTS || 'results';

module.exports = defineConfig({
  testDir: 'specs',
  workers: 1,
  fullyParallel: false,
  retries: 0,
  // Generous limits: a safety net on a loaded machine, not a measurement.
  // The page opens its controls once it has read the unit, which took up to
  // 36 s on a 2-core machine at a load average of 38.
  timeout: 300000,
  expect: { timeout: 60000 },
  outputDir: `${results}/artifacts`,
  reporter: [['list'], ['json', { outputFile: `${results}/report.json` }]],
  use: {
    baseURL: process.env.ZEL_BASE_URL || 'http://127.0.0.1',
    httpCredentials: { username: 'admin', password: 'zel8d' },
    screenshot: 'only-on-failure',
    trace: 'off',
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      // Root needs --no-sandbox; the rest keeps Chromium off the network,
      // which this machine closes.
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
});
