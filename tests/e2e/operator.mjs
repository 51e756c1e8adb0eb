// The console as an operator uses it in the infrastructure tests: started
// with the DES key that partner passwords need, real logins through
// /ajax/authenticate, REST calls with a session cookie, users holding
// given rights, and the ports the partner forms start from.
import assert from 'node:assert/strict';
import { chmodSync, mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { Console } from './console.mjs';

export const PASSWORD = 'Initial-Pass-1';

export const Q37_PORTS = { portQ37: 6666, portQ37Ssl: 6667, portQ37Monitoring: 8066, portQ37Admin: 8067, portQ37Rest: 8088 };
export const GWFTP_PORTS = { portGwftp: 6621, portGwftpMonitoring: 8068, portGwftpAdmin: 8069, portGwftpPassiveMin: 30000, portGwftpPassiveMax: 40000 };
export const PORTS = { ...Q37_PORTS, ...GWFTP_PORTS, gwsftpPort: 6622 };

export class Operator {
  // `name` names the test's temporary folder.
  static async start(name) {
    const o = new Operator();
    o.work = mkdtempSync(join(process.env.PM_TEST_TMPDIR || '/tmp', `e2e-${name}-`));
    chmodSync(o.work, 0o755);
    writeFileSync(join(o.work, 'des.key'), 'k3y-8byt', { mode: 0o644 });
    o.pm = await Console.start({ extraIni: ['[q37]', `DesKey = ${join(o.work, 'des.key')}`, ''].join('\n') });
    o.admin = await o.login('admin');
    return o;
  }

  // The session cookie of a real login.
  async login(login) {
    const r = await fetch(this.pm.url + '/ajax/authenticate', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Requested-With': 'XMLHttpRequest' },
      body: new URLSearchParams({ login, password: PASSWORD }).toString(),
    });
    assert.equal(r.status, 200, await r.clone().text());
    return r.headers.get('set-cookie').match(/pmid=([0-9a-f]+)/)[1];
  }

  // A REST call as the admin (or the session `cookie`): status, text and
  // the JSON answer when there is one.
  async api(path, { method = 'GET', json, form, cookie = this.admin } = {}) {
    const headers = { Cookie: `pmid=${cookie}`, 'X-Requested-With': 'XMLHttpRequest' };
    let body;
    if (json !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(json);
    } else if (form) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      body = new URLSearchParams(form).toString();
    }
    const r = await fetch(this.pm.url + path, { method, headers, body });
    const text = await r.text();
    return { status: r.status, text, json: text && r.headers.get('content-type')?.includes('json') ? JSON.parse(text) : null };
  }

  // A record made through the API under `key`: its id.
  async create(path, key, record) {
    const r = await this.api(path, { method: 'POST', json: { [key]: record } });
    assert.ok(r.status === 201 || r.status === 200, `${path}: ${r.status} ${r.text}`);
    return r.json[key].id;
  }

  // A user holding exactly `rights` ([action, target] pairs), logged in:
  // its session cookie. `group(cookie)` is its group's id.
  users = 0;
  groups = new Map();
  async userWith(rights) {
    const n = ++this.users;
    const pm = this.pm;
    const group = Number(pm.sql(`INSERT INTO groups (name) VALUES ('e2e-group-${n}') RETURNING id`));
    for (const [action, target] of rights) this.grant(group, action, target);
    const user = Number(pm.sql(`INSERT INTO users (login, source, password, firstname, lastname, language) SELECT 'e2e-user-${n}', 0, password, 'E', 'E', 'fr-fr' FROM users WHERE login = 'admin' RETURNING id`));
    pm.sql(`INSERT INTO user_groups (user_id, group_id) VALUES (${user}, ${group})`);
    const cookie = await this.login(`e2e-user-${n}`);
    this.groups.set(cookie, group);
    return cookie;
  }

  group(cookie) {
    return this.groups.get(cookie);
  }

  grant(group, action, target) {
    this.pm.sql(`INSERT INTO owner_rights (owner_type, owner_id, right_id) SELECT 'group', ${group}, id FROM rights WHERE action='${action}' AND target='${target}'`);
  }

  revoke(group, action, target) {
    this.pm.sql(`DELETE FROM owner_rights WHERE owner_type = 'group' AND owner_id = ${group} AND right_id IN (SELECT id FROM rights WHERE action='${action}' AND target='${target}')`);
  }

  async stop() {
    await this.pm?.stop();
    if (this.work) rmSync(this.work, { recursive: true, force: true });
  }
}
