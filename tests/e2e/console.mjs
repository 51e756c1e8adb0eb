// The console under test, started for real: a fresh database on the
// PostgreSQL that scripts/test runs (PM_TEST_PG*), loaded with the program's
// own `db dump`, and `plovo-manager server` on a free port in a folder of
// its own under PM_TEST_TMPDIR, with the built client's favicon beside it.
// The browser is Debian's Chromium driven by playwright-core.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, writeFileSync, rmSync, readFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';

const env = process.env;
const program = env.PM_PROGRAM;
const clientDir = env.PM_CLIENT_DIR; // the build's client/ with node_modules
const dist = env.PM_CLIENT_DIST;
const pg = {
  host: env.PM_TEST_PGHOST || '127.0.0.1',
  port: env.PM_TEST_PGPORT || '5432',
  user: env.PM_TEST_PGUSER || 'postgres',
};

export const { chromium } = createRequire(join(clientDir, 'package.json'))('playwright-core');

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function psql(database, sql, input) {
  const args = ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-h', pg.host, '-p', pg.port, '-U', pg.user];
  args.push(...(sql === null ? ['-f', '-'] : ['-c', sql]), database);
  const r = spawnSync('psql', args, { input, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`psql failed: ${r.stderr}`);
  return r.stdout.trim();
}

async function waitForPort(port, child, log) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) {
      throw new Error(`the console ended with ${child.exitCode}: ${readFileSync(log, 'utf8')}`);
    }
    const open = await new Promise((resolve) => {
      const s = connect(port, '127.0.0.1', () => {
        s.end();
        resolve(true);
      });
      s.on('error', () => resolve(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the console did not listen');
}

export class Console {
  // `setup`: SQL run on the fresh database before the console starts.
  static async start({ withFavicon = true, extraIni = '', setup = '' } = {}) {
    const c = new Console();
    c.dir = mkdtempSync(join(env.PM_TEST_TMPDIR || '/tmp', 'e2e-'));
    c.database = `pm_e2e_${process.pid}_${randomBytes(3).toString('hex')}`;
    psql('postgres', `CREATE DATABASE ${c.database}`);
    const dump = spawnSync(program, ['db', 'dump', '--initial-password', 'Initial-Pass-1'], {
      encoding: 'utf8',
    });
    if (dump.status !== 0) throw new Error(`db dump failed: ${dump.stderr}`);
    psql(c.database, null, 'SET client_min_messages = warning;\n' + dump.stdout);
    if (setup) psql(c.database, null, setup);

    if (withFavicon) {
      mkdirSync(join(c.dir, 'frontend/dist/img'), { recursive: true });
      copyFileSync(join(dist, 'img/favicon.ico'), join(c.dir, 'frontend/dist/img/favicon.ico'));
    }
    c.port = await freePort();
    c.log = join(c.dir, 'console.log');
    writeFileSync(
      join(c.dir, 'plovo-manager.ini'),
      [
        '[log]',
        'LogLevel = DEBUG',
        `LogTo = ${c.log}`,
        'LogHttpRequests = true',
        'LogSqlStatements = true',
        '[server]',
        'Address = 127.0.0.1',
        `Port = ${c.port}`,
        '[db]',
        `Host = ${pg.host}`,
        `Port = ${pg.port}`,
        `User = ${pg.user}`,
        `Name = ${c.database}`,
        '',
      ].join('\n') + extraIni,
    );
    c.child = spawn(program, ['server', '-c', 'plovo-manager.ini'], {
      cwd: c.dir,
      stdio: ['ignore', 'ignore', 'ignore'],
    });
    await waitForPort(c.port, c.child, c.log);
    c.url = `http://127.0.0.1:${c.port}`;
    return c;
  }

  sql(text) {
    return psql(this.database, text);
  }

  logText() {
    try {
      return readFileSync(this.log, 'utf8');
    } catch {
      return '';
    }
  }

  // A stored session for the user, as a login makes it: the cookie value.
  session(userId) {
    const id = randomBytes(10).toString('hex');
    this.sql(
      `INSERT INTO sessions (session_id, expiration_date, user_id) VALUES ('${id}', now() + interval '30 minutes', ${Number(userId)})`,
    );
    return Buffer.from(`session_id=${id}&user_id=${Number(userId)}`).toString('hex');
  }

  async stop() {
    if (this.child && this.child.exitCode === null) {
      const ended = new Promise((r) => this.child.once('exit', r));
      this.child.kill('SIGTERM');
      await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))]);
      if (this.child.exitCode === null) this.child.kill('SIGKILL');
    }
    try {
      psql('postgres', `DROP DATABASE IF EXISTS ${this.database} WITH (FORCE)`);
    } catch {
      // the cluster goes with scripts/test anyway
    }
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// Chromium with a fresh profile, in Europe/Paris, speaking fr-fr unless told.
export async function launchBrowser({ locale = 'fr-FR' } = {}) {
  const profile = mkdtempSync(join(env.PM_TEST_TMPDIR || '/tmp', 'chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args,
    timezoneId: 'Europe/Paris',
    locale,
  });
  const close = context.close.bind(context);
  context.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return context;
}

function findChromium() {
  for (const dir of (env.PATH || '').split(':')) {
    const candidate = join(dir, 'chromium');
    if (spawnSync('test', ['-x', candidate]).status === 0) return candidate;
  }
  return '/usr/bin/chromium';
}

export function screenshotPath(name) {
  const dir = env.PM_SCREENSHOT_DIR || join(env.PM_TEST_TMPDIR || '/tmp', 'screenshots');
  mkdirSync(dir, { recursive: true });
  return join(dir, `${name}.png`);
}
