'use strict';

// The client's own tests in Debian's headless Chromium. The served folder
// is the development build with the tests (PM_CLIENT_TESTS_DIR), and every
// run gets a fresh profile folder.
const root = process.getuid && process.getuid() === 0;

module.exports = {
  cwd: process.env.PM_CLIENT_TESTS_DIR || 'dist-tests',
  test_page: 'tests/index.html?hidepassed',
  // lib/run-tests.mjs picks a free port, so that runs side by side do not collide.
  port: Number(process.env.PM_TESTEM_PORT) || 7357,
  disable_watching: true,
  launch_in_ci: ['Chromium'],
  launch_in_dev: ['Chromium'],
  browser_start_timeout: 120,
  browser_args: {
    Chromium: {
      ci: [
        // The sandbox cannot start as root.
        root ? '--no-sandbox' : null,
        '--headless',
        '--disable-gpu',
        '--disable-dev-shm-usage',
        '--disable-software-rasterizer',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--mute-audio',
        '--remote-debugging-port=0',
        '--window-size=1440,900',
      ].filter(Boolean),
    },
  },
};
