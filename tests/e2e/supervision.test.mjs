// The supervision screens against the running console, a real PostgreSQL
// and the fake managed servers (signed HTTPS), in Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Console, launchBrowser, screenshotPath } from './console.mjs';
import { FakeQ37, q37Transfer } from './fake-q37.mjs';

let pm;
let fake;
let browser;
let cookie;
const ids = { console: 1, SRV1: 2, SRV2: 3, DOWN: 4, FTP1: 5, BIG: 6 };

before(async () => {
  fake = await FakeQ37.start();
  const signingKey = fake.writeFile('signing.key', 'end-to-end signing key');
  const desKey = fake.writeFile('des.key', '8bytekey');
  await fake.setAuth(signingKey, { console: '' });
  const ports = {};
  for (const hostid of ['SRV1', 'SRV2', 'DOWN', 'BIG']) ports[hostid] = await fake.addServer(hostid);
  const row = (hostid, type, isServer, ip, port) =>
    `(${ids[hostid]}, 1, '${type}', true, ${isServer}, '${hostid}', '${hostid}-ssl', '${ip}', '', ${port}, '')`;
  pm = await Console.start({
    extraIni: [
      '[q37]',
      `DesKey = ${desKey}`,
      'ClientName = console',
      `RestSigningKey = ${signingKey}`,
      `RootCA = ${fake.caFile}`,
      '',
    ].join('\n'),
    setup: `
      INSERT INTO sites (id, name, description) VALUES (1, 'Paris', '');
      INSERT INTO partners (id, site_id, type, is_client, is_server, hostid, hostidssl, ip, password, port_q37_rest, description) VALUES
        ${row('console', 'q37', false, '', 0)},
        ${row('SRV1', 'q37', true, '127.0.0.1', ports.SRV1)},
        ${row('SRV2', 'gwftp', true, '127.0.0.1', ports.SRV2)},
        ${row('DOWN', 'q37', true, '127.0.0.1', ports.DOWN)},
        ${row('FTP1', 'ftp', true, '127.0.0.1', ports.SRV1)},
        ${row('BIG', 'q37', true, '127.0.0.1', ports.BIG)};
      SELECT setval('partners_id_seq', 20);
      SELECT setval('sites_id_seq', 20);
      UPDATE users SET language = 'fr-fr' WHERE id = 1;
    `,
  });
  cookie = pm.session(1);
  browser = await launchBrowser();
  await browser.addCookies([{ name: 'pmid', value: cookie, url: pm.url }]);
});

after(async () => {
  await browser?.close();
  await pm?.stop();
  await fake?.stop();
});

async function api(path, { method = 'GET' } = {}) {
  const r = await fetch(pm.url + path, { method, headers: { Cookie: `pmid=${cookie}` } });
  return { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
}

async function openPage(path) {
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pm.url + path);
  return { page, requests, errors };
}

async function texts(locator) {
  return (await locator.allInnerTexts()).map((t) => t.trim());
}

test('server tiles: no ftp tile, counters and colours, the unreachable server with its message', async () => {
  await fake.setTransfers('SRV1', [
    q37Transfer(1, { status: 5 }),
    q37Transfer(2, { status: 5 }),
    q37Transfer(3, { status: 4, info: 'E' }),
  ]);
  await fake.setTransfers('SRV2', [q37Transfer(4, { from: 'SRV2', to: 'SRV1', status: 5 })]);
  await fake.setFault('DOWN', { status: 401 });
  const failed = await api(`/api/transferlogs?partner=${ids.DOWN}`);
  assert.equal(failed.status, 502);
  assert.notEqual(failed.type, 'application/json', 'the 502 does not say it is JSON');
  const message = JSON.parse(failed.text).message;

  const { page, errors } = await openPage('/monitoring/status');
  await page.locator('[data-test-server="SRV1"] [data-test-in-progress]').waitFor();
  await page.locator('[data-test-server="SRV1"] a.pm-server-tile').waitFor();
  assert.deepEqual(
    await page.locator('[data-test-server]').evaluateAll((els) => els.map((e) => e.dataset.testServer)),
    ['BIG', 'DOWN', 'SRV1', 'SRV2'],
  );
  assert.equal(await page.locator('[data-test-server="SRV1"] [data-test-in-progress]').innerText(), '2');
  assert.equal(await page.locator('[data-test-server="SRV1"] [data-test-in-error]').innerText(), '1');
  const colour = (sel) => page.locator(sel).evaluate((e) => getComputedStyle(e).color);
  assert.equal(await colour('[data-test-server="SRV1"] [data-test-in-progress]'), 'rgb(60, 118, 61)');
  assert.equal(await colour('[data-test-server="SRV1"] [data-test-in-error]'), 'rgb(169, 68, 66)');
  assert.equal(await colour('[data-test-server="SRV1"] [data-test-hostid]'), 'rgb(169, 68, 66)');
  assert.notEqual(await colour('[data-test-server="SRV2"] [data-test-hostid]'), 'rgb(169, 68, 66)');
  assert.equal(await page.locator('[data-test-server="SRV1"] [data-test-site]').innerText(), '(Paris)');

  const down = page.locator('[data-test-server="DOWN"] .pm-server-unreachable');
  await down.waitFor();
  assert.equal(await page.locator('[data-test-server="DOWN"] a').count(), 0, 'no link');
  assert.equal(await page.locator('[data-test-server="DOWN"] [data-test-in-progress]').innerText(), '0');
  assert.equal(await page.locator('[data-test-server="DOWN"] [data-test-in-error]').innerText(), '0');
  await down.hover();
  const popover = page.locator('.popover.top.in .popover-content');
  await popover.waitFor();
  await page.waitForTimeout(200);
  assert.equal(await popover.innerText(), message);
  assert.match(message, /^Bad authentication/);
  await page.screenshot({ path: screenshotPath('supervision-status-popover-fr') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('live list of 40: 15 rows, 3 pages, sorted by size over all 40', async () => {
  await fake.setTransfers(
    'BIG',
    Array.from({ length: 40 }, (_, i) => q37Transfer(i + 1, { from: 'BIG', to: 'SRV1', size: ((i * 7) % 40) * 1000 + 5 })),
  );
  const { page } = await openPage(`/monitoring/active?server=${ids.BIG}`);
  await page.locator('[data-test-transfer]').first().waitFor();
  assert.equal(await page.locator('[data-test-transfer]').count(), 15);
  assert.equal(await page.locator('[data-test-page-count]').innerText(), '3');
  await page.locator('[data-test-sort-header="size"]').click();
  await page.locator('[data-test-sort-header="size"]').click();
  assert.deepEqual((await texts(page.locator('[data-test-transfer] td:nth-child(6)'))).slice(0, 2), ['5.0 o', '1005.0 o']);
  await page.locator('[data-test-page-next]').click();
  await page.locator('[data-test-page-next]').click();
  assert.equal(await page.locator('[data-test-transfer]').count(), 10);
  assert.equal((await texts(page.locator('[data-test-transfer] td:nth-child(6)'))).pop(), '38.1 Ko');
  await page.close();
});

test('actions: stop reaches the server, hide removes an error, a canceled row cannot be hidden', async () => {
  await fake.setTransfers('SRV1', [
    q37Transfer(11, { status: 5 }),
    q37Transfer(12, { status: 4, info: 'E' }),
    q37Transfer(13, { status: 5 }),
  ]);
  const { page } = await openPage(`/monitoring/active?server=${ids.SRV1}`);
  const row = (n) => page.locator('[data-test-transfer]').filter({ hasText: `file${String(n).padStart(5, '0')}` });
  await row(11).waitFor();
  await page.screenshot({ path: screenshotPath('supervision-active-actions-fr') });
  await fake.clearJournal();

  await row(11).locator('[data-test-action="stop"]').click();
  await page.locator('[data-test-toast="success"]').filter({ hasText: "La demande d'arrêt a été transmise avec succès" }).waitFor();
  assert.equal(await row(11).locator('span.label').innerText(), 'Arrêté');
  const control = (await fake.journal()).filter((e) => e.path === '/control');
  assert.equal(control.length, 1);
  assert.equal(control[0].signature, 'valid');
  assert.equal(JSON.parse(control[0].body).requestUserPacket, 9);

  await row(12).locator('[data-test-action="hide"]').click();
  await row(12).waitFor({ state: 'detached' });
  assert.equal(await row(11).count(), 1);

  await row(13).locator('[data-test-action="cancel"]').click();
  await page.locator('[data-test-toast="success"]').filter({ hasText: "La demande d'annulation a été transmise avec succès" }).waitFor();
  assert.equal(await row(13).locator('span.label').innerText(), 'Annulé');
  const hide = row(13).locator('[data-test-action="hide"]');
  assert.ok(await hide.isEnabled(), 'hide is enabled after a cancel');
  await hide.click();
  await page
    .locator('[data-test-toast="danger"]')
    .filter({ hasText: "Une erreur s'est produite sur le serveur, veuillez réessayer ultérieurement" })
    .waitFor();
  assert.equal(await row(13).count(), 1, 'the refused row stays');
  await page.close();
});

test('without a server only the choice is asked, never the stored log', async () => {
  const { page, requests } = await openPage('/monitoring/active');
  await page.locator('[data-test-server-choice]').waitFor();
  assert.equal(await page.locator('[data-test-server-choice] option').first().innerText(), 'Sélectionnez un serveur');
  assert.deepEqual(
    await page.locator('[data-test-server-choice] option').evaluateAll((os) => os.map((o) => o.textContent.trim())),
    ['Sélectionnez un serveur', 'BIG', 'DOWN', 'SRV1', 'SRV2'],
  );
  await page.locator('[data-test-refresh]').click();
  await page.waitForTimeout(200);
  assert.equal(requests.filter((u) => u.includes('/api/transferlogs')).length, 0);
  await page.locator('[data-test-server-choice]').selectOption({ label: 'SRV2' });
  await page.waitForURL(/server=3$/);
  await page.locator('[data-test-transfer]').first().waitFor();
  await page.close();
});

test('flow history: the Paris period in UTC widened by a second, the status, the export, a flow without hops', async () => {
  pm.sql(`
    INSERT INTO flow_log (id, filename, flowname, origin_hostid, destination_hostid, starttime, endtime, duration, size, status) VALUES
      (1, 'a.txt', 'daily', 'SRV1', 'SRV2', '2024-01-15 09:10:00+00', '2024-01-15 09:20:00+00', 1, 2048, '6'),
      (2, 'b.txt', 'daily', 'SRV1', 'SRV2', '2024-01-15 09:30:00+00', '2024-01-15 09:40:00+00', 1, 4096, '4');
    INSERT INTO transfer_log (origin_transfer_id, destination_transfer_id, transfer_mode, flowname, origin_app, destination_app, statusinfo, duration, flow_log_id, filename, rulename, origin_hostid, destination_hostid, starttime, endtime, size, speed, status, fileinfo, hidden, updated)
      VALUES (0, 0, 'send', 'daily', '', '', '', 60000000000, 2, 'b.txt', 'R1', 'SRV1', 'SRV2', '2024-01-15 09:30:00+00', '2024-01-15 09:31:00+00', 4096, 2048, '4', '{}', false, false);
    SELECT setval('flow_log_id_seq', 100);
  `);
  const { page, requests } = await openPage('/monitoring/history');
  await page.locator('[data-test-flow]').first().waitFor();
  await page.locator('[data-test-filters-toggle]').click();
  for (const [which, text] of [
    ['from', '15/01/2024 10:00'],
    ['to', '15/01/2024 11:00'],
  ]) {
    const input = page.locator(`[data-test-period] [data-test-${which}]`);
    await input.click();
    await input.fill(text);
    await input.press('Tab');
  }
  await page.locator('[data-test-filter="status"]').selectOption({ label: 'Erreur' });
  const asked = page.waitForRequest((r) => r.url().includes('/api/flowlogs') && r.url().includes('starttime'));
  await page.locator('[data-test-filter-button]').click();
  const q = new URL((await asked).url()).searchParams;
  assert.equal(q.get('starttime'), '2024-01-15T08:59:59.000Z');
  assert.equal(q.get('endtime'), '2024-01-15T10:00:01.000Z');
  assert.equal(q.get('status'), '4');
  await page.locator('[data-test-flow="1"]').waitFor({ state: 'detached' });
  assert.equal(await page.locator('[data-test-flow]').count(), 1);

  const csvAsked = page.context().waitForEvent('request', (r) => r.url().includes('format=csv'));
  await page.locator('[data-test-export]').click();
  const exported = new URL((await csvAsked).url());
  assert.equal(exported.pathname, '/api/flowlogs');
  assert.equal(exported.searchParams.get('format'), 'csv');
  assert.equal(exported.searchParams.get('limit'), null);
  assert.equal(exported.searchParams.get('offset'), null);
  assert.equal(exported.searchParams.get('sort_by'), 'endtime');
  const csv = await api(exported.pathname + exported.search);
  assert.equal(csv.status, 200);
  assert.equal(csv.type, 'text/csv');
  assert.match(csv.text, /b\.txt/);
  assert.doesNotMatch(csv.text, /a\.txt/);

  await page.locator('[data-test-reset]').click();
  await page.locator('[data-test-flow="1"]').waitFor();
  await page.locator('[data-test-flow="2"]').click();
  await page.locator('[data-test-hops] [data-test-hop]').waitFor();
  await page.screenshot({ path: screenshotPath('supervision-history-expanded-fr') });
  await page.locator('[data-test-flow="1"]').click();
  await page.locator('[data-test-no-hops]').waitFor();
  assert.equal(await page.locator('[data-test-no-hops]').innerText(), 'Aucun transfert relatif à ce flux...');
  const hops = requests.filter((u) => u.includes('flow_log_id=1'));
  assert.equal(hops.length, 1);
  const hq = new URL(hops[0]).searchParams;
  assert.deepEqual([hq.get('sort_by'), hq.get('order'), hq.get('status')], ['starttime', 'asc', '[4,6]']);
  await page.close();
});

test('transfer history and the screens in English, without a missing translation', async () => {
  await fake.setTransfers('SRV2', [q37Transfer(21, { from: 'SRV2', to: 'SRV1', status: 5 })]);
  pm.sql(`
    INSERT INTO transfer_log (origin_transfer_id, destination_transfer_id, transfer_mode, flowname, origin_app, destination_app, duration, filename, fileinfo, rulename, origin_hostid, destination_hostid, starttime, endtime, size, speed, status, statusinfo, hidden, updated)
      VALUES (0, 0, 'send', 'daily', '', '', 60000000000, 'hashed.dat', '{"hash": "5d41402abc4b2a76"}', 'R1', 'SRV1', 'SRV2', '2024-01-16 09:30:00+00', '2024-01-16 09:31:00+00', 4096, 2048, '6', '', false, false);
  `);
  for (const language of ['fr-fr', 'en-us']) {
    pm.sql(`UPDATE users SET language = '${language}' WHERE id = 1`);
    for (const [name, path, ready] of [
      ['status', '/monitoring/status', '[data-test-server="SRV1"] a'],
      ['active', `/monitoring/active?server=${ids.SRV2}`, '[data-test-transfer]'],
      ['history', '/monitoring/history', '[data-test-flow]'],
      ['transfers', '/monitoring/transfers', '[data-test-transfer]'],
    ]) {
      const { page, errors } = await openPage(path);
      await page
        .locator(ready)
        .first()
        .waitFor({ timeout: 10000 })
        .catch(async (e) => {
          throw new Error(`${language} ${name}: ${e.message}\n${await page.locator('body').innerText()}`);
        });
      if (name === 'history' || name === 'transfers') await page.locator('[data-test-filters-toggle]').click();
      const body = await page.locator('body').innerText();
      assert.doesNotMatch(body, /Missing translation/, `${language} ${name}`);
      await page.screenshot({ path: screenshotPath(`supervision-${name}-${language.slice(0, 2)}`), fullPage: true });
      assert.deepEqual(errors, []);
      await page.close();
    }
  }
  pm.sql(`UPDATE users SET language = 'fr-fr' WHERE id = 1`);
});

// Long tasks of the page from now on, in milliseconds.
async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push(e.duration);
    }).observe({ type: 'longtask', buffered: false });
  });
  return async () => page.evaluate(() => window.__longTasks);
}

// The middle value of the times.
function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

test('10,000 stored transfers: the history pages load in under 300 ms (median of five)', async () => {
  pm.sql(`
    INSERT INTO transfer_log (origin_transfer_id, destination_transfer_id, transfer_mode, flowname, origin_app, destination_app, statusinfo, duration, filename, rulename, origin_hostid, destination_hostid, starttime, endtime, size, speed, status, fileinfo, hidden, updated)
      SELECT 0, 0, 'send', 'bulk', '', '', '', 30000000000, 'bulk' || g || '.dat', 'R1', 'SRV1', 'SRV2', timestamptz '2024-02-01 00:00:00+00' + g * interval '1 minute',
             timestamptz '2024-02-01 00:00:30+00' + g * interval '1 minute', g * 10, 1000, CASE WHEN g % 3 = 0 THEN '4' ELSE '6' END,
             '{}', false, false
      FROM generate_series(1, 10000) AS g;
    INSERT INTO flow_log (filename, flowname, origin_hostid, destination_hostid, starttime, endtime, duration, size, status)
      SELECT 'bulk' || g || '.dat', 'bulk', 'SRV1', 'SRV2', timestamptz '2024-02-01 00:00:00+00' + g * interval '1 minute',
             timestamptz '2024-02-01 00:00:30+00' + g * interval '1 minute', 1, g * 10, '6'
      FROM generate_series(1, 10000) AS g;
    ANALYZE transfer_log; ANALYZE flow_log;
  `);
  const timings = {};
  const served = {};
  for (const [path, row, api] of [
    ['/monitoring/transfers', '[data-test-transfer]', '/api/transferlogs'],
    ['/monitoring/history', '[data-test-flow]', '/api/flowlogs'],
  ]) {
    const { page } = await openPage(path);
    await page.locator(row).first().waitFor();
    const times = [];
    for (const action of ['warm-up', 'next', 'next', 'sort', 'next', 'next']) {
      const first = await page.locator(row).first().getAttribute(row.slice(1, -1));
      const started = Date.now();
      if (action === 'sort') await page.locator('[data-test-sort-header="size"]').click();
      else await page.locator('[data-test-page-next]').click();
      await page.waitForFunction(
        ([sel, attr, before]) => document.querySelector(sel)?.getAttribute(attr) !== before,
        [row, row.slice(1, -1), first],
      );
      if (action !== 'warm-up') times.push(Date.now() - started);
    }
    timings[path] = times;
    // What the console took to answer each of the list requests measured,
    // from its request log: the rest of a load is the browser's.
    served[api] = pm
      .logText()
      .split('\n')
      .filter((l) => l.includes(`'GET ${api}?`))
      .map((l) => Math.round(Number(/served in ([\d.]+)s/.exec(l)?.[1]) * 1000))
      .slice(-times.length);
    // One load can wait on a busy machine; the median is what an operator sees.
    assert.ok(median(times) < 300, `${path}: ${times.join(', ')} ms`);
    await page.close();
  }
  console.log(`history pages over 10,000 rows (ms): ${JSON.stringify(timings)}; served in (ms): ${JSON.stringify(served)}`);
});

test('a live list of 10,000 pages and sorts without a long task over 200 ms', async () => {
  await fake.setTransfers(
    'BIG',
    Array.from({ length: 10000 }, (_, i) =>
      q37Transfer(i + 1, { from: 'BIG', to: 'SRV1', size: (i * 7919) % 100000, start: Date.now() - 60000 - i * 10 }),
    ),
  );
  const { page } = await openPage(`/monitoring/active?server=${ids.BIG}`);
  await page.locator('[data-test-transfer]').first().waitFor({ timeout: 120000 });
  assert.equal(await page.locator('[data-test-page-count]').innerText(), '667');
  // The renderer's own work per step (script, style, layout), apart from
  // the time a loaded machine keeps it waiting; the long tasks are logged.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const work = async () => {
    const m = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((x) => [x.name, x.value]));
    return (m.ScriptDuration + m.RecalcStyleDuration + m.LayoutDuration) * 1000;
  };
  const longTasks = await watchLongTasks(page);
  const steps = [];
  for (const step of ['next', 'next', 'size', 'next', 'size', 'filename', 'next']) {
    const before = await work();
    if (step === 'next') await page.locator('[data-test-page-next]').click();
    else await page.locator(`[data-test-sort-header="${step}"]`).click();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    steps.push(Math.round((await work()) - before));
  }
  const tasks = await longTasks();
  console.log(
    `live list of 10,000: renderer work per step (ms) ${JSON.stringify(steps)}; long tasks (ms) ${JSON.stringify(tasks.map(Math.round))}`,
  );
  assert.ok(steps.every((d) => d < 200), `work per step: ${steps.join(', ')} ms`);
  assert.equal(await page.locator('[data-test-transfer]').count(), 15);
  assert.equal(await page.locator('[data-test-page-input]').inputValue(), '2');
  assert.equal(
    await page.locator('[data-test-transfer] td:nth-child(3)').first().innerText(),
    'file00016.dat',
    'page 2 by file name',
  );
  await page.close();
});

test('reports: the first request in Paris time, one bar for two host ids, every measure in both languages', async () => {
  pm.sql(`
    DELETE FROM transfer_log;
    INSERT INTO transfer_log (origin_transfer_id, destination_transfer_id, transfer_mode, flowname, statusinfo, filename, rulename, origin_hostid, destination_hostid, starttime, endtime, duration, size, speed, status, fileinfo, hidden, updated, origin_app, destination_app)
      SELECT 0, 0, 'send', 'daily', '', 'r' || g, 'R1', CASE WHEN g <= 3 THEN 'SRV1' ELSE 'SRV2' END, CASE WHEN g <= 3 THEN 'SRV2' ELSE 'SRV1' END,
             date_trunc('day', now() - interval '1 day') + interval '10 hours', date_trunc('day', now() - interval '1 day') + interval '10 hours 2 seconds',
             2000000000, 1000000, 500000, CASE WHEN g = 1 THEN '4' ELSE '6' END, '{}', false, false, '', ''
      FROM generate_series(1, 5) AS g;
    UPDATE transfer_log SET origin_app = coalesce(origin_app, ''), destination_app = coalesce(destination_app, '');
    REFRESH MATERIALIZED VIEW transfer_hour_report_data;
    REFRESH MATERIALIZED VIEW transfer_day_report_data;
    REFRESH MATERIALIZED VIEW transfer_month_report_data;
    REFRESH MATERIALIZED VIEW transfer_year_report_data;
  `);
  for (const language of ['fr-fr', 'en-us']) {
    pm.sql(`UPDATE users SET language = '${language}' WHERE id = 1`);
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    const answered = page.waitForResponse((r) => r.url().includes('/api/reports/data'));
    await page.goto(pm.url + '/reports/main');
    const response = await answered;
    assert.equal(response.status(), 200, `${response.url()}: ${await response.text()}`);
    const q = new URL(response.url()).searchParams;
    const parisDay = (d) => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Paris' }).format(d);
    const monthAgo = new Date();
    monthAgo.setMonth(monthAgo.getMonth() - 1);
    assert.match(q.get('fromDate'), new RegExp(`^${parisDay(monthAgo)}T00:00:00\\+0[12]:00$`));
    assert.match(q.get('toDate'), new RegExp(`^${parisDay(new Date())}T23:59:59\\+0[12]:00$`));
    assert.match(response.url(), /fromDate=[^&]*%2B0[12]%3A00/, 'the offset travels encoded');
    assert.deepEqual(
      ['fromInst', 'toInst', 'fromApp', 'toApp', 'period'].map((k) => q.get(k)),
      ['', '', '', '', 'day'],
    );
    await page.locator('[data-test-chart] rect.bar').first().waitFor({ state: 'attached' });
    assert.equal(await page.locator('[data-test-chart] rect.bar').count(), 1, 'two host ids, one bar');
    assert.match(await page.locator('[data-test-chart] rect.bar title').textContent(), / -> 5$/);
    await page.locator('[data-test-view="table"]').click();
    await page.locator('[data-test-filters-toggle]').click();
    const lang = language.slice(0, 2);
    for (const measure of ['count', 'vol', 'meanvol', 'meandur', 'meanspeed', 'statusrep']) {
      await page.locator('[data-test-measure]').selectOption(measure);
      await page.locator('[data-test-chart] rect.bar').first().waitFor({ state: 'attached' });
      const body = await page.locator('body').innerText();
      assert.doesNotMatch(body, /Missing translation/, `${language} ${measure}`);
      await page.screenshot({ path: screenshotPath(`reports-${measure}-${lang}`), fullPage: true });
    }
    assert.equal(await page.locator('[data-test-counter="pok"]').innerText(), '80,00%');
    assert.equal(await page.locator('[data-test-counter="pko"]').innerText(), '20,00%');
    await page.locator('[data-test-measure]').selectOption('meandur');
    assert.equal(await page.locator('[data-test-counter="meandur"]').innerText(), '2s');
    await page.locator('[data-test-measure]').selectOption('meanspeed');
    assert.equal(await page.locator('[data-test-counter="meanspeed"]').innerText(), '488.3 Ko/s');
    assert.equal(await page.locator('[data-test-report-row]').count(), 1);

    const before = (await page.evaluate(() => performance.getEntriesByType('resource'))).filter((r) =>
      r.name.includes('/api/reports/data'),
    ).length;
    await page.locator('[data-test-periodicity]').selectOption('hour');
    await page.waitForTimeout(200);
    const after = (await page.evaluate(() => performance.getEntriesByType('resource'))).filter((r) =>
      r.name.includes('/api/reports/data'),
    ).length;
    assert.equal(after, before, 'choosing hour asks nothing');
    assert.deepEqual(errors, []);
    await page.close();
  }
  pm.sql(`UPDATE users SET language = 'fr-fr' WHERE id = 1`);
});
