// The fake managed server (tests/fake_q37/fake_q37.py) for the end-to-end
// tests: its certificates are made in a folder of their own, and the fake
// is driven through its admin port.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

const fakeDir = join(dirname(fileURLToPath(import.meta.url)), '../fake_q37');

export class FakeQ37 {
  static async start() {
    const f = new FakeQ37();
    f.dir = mkdtempSync(join(process.env.PM_TEST_TMPDIR || '/tmp', 'fake-q37-'));
    const certs = spawnSync('sh', [join(fakeDir, 'make_certs.sh'), f.dir], { encoding: 'utf8' });
    if (certs.status !== 0) throw new Error(`make_certs.sh failed: ${certs.stderr}`);
    f.child = spawn('python3', [join(fakeDir, 'fake_q37.py'), '--certs', f.dir], {
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const first = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: f.child.stdout });
      lines.once('line', resolve);
      f.child.once('exit', (code) => reject(new Error(`the fake ended with ${code}`)));
    });
    f.admin = `http://127.0.0.1:${JSON.parse(first).admin_port}`;
    return f;
  }

  get caFile() {
    return join(this.dir, 'ca.pem');
  }

  writeFile(name, content) {
    const path = join(this.dir, name);
    writeFileSync(path, content);
    return path;
  }

  async call(method, path, body) {
    const r = await fetch(this.admin + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await r.json();
    if (r.status !== 200) throw new Error(`fake ${method} ${path}: ${JSON.stringify(answer)}`);
    return answer;
  }

  async addServer(hostid) {
    return (await this.call('POST', '/servers', { hostid, tls: 'good', bind: '127.0.0.1' })).port;
  }

  setTransfers(hostid, transfers) {
    return this.call('PUT', `/hosts/${hostid}/transfers`, transfers);
  }

  transfers(hostid) {
    return this.call('GET', `/hosts/${hostid}/transfers`);
  }

  setFault(hostid, fault) {
    return this.call('PUT', `/hosts/${hostid}/fault`, fault);
  }

  clearFault(hostid) {
    return this.call('DELETE', `/hosts/${hostid}/fault`);
  }

  setAuth(keyFile, users) {
    return this.call('PUT', '/auth', { key_file: keyFile, users });
  }

  journal() {
    return this.call('GET', '/journal');
  }

  clearJournal() {
    return this.call('DELETE', '/journal');
  }

  async stop() {
    this.child.stdin.end();
    await new Promise((r) => {
      if (this.child.exitCode !== null) r();
      else this.child.once('exit', r);
    });
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// A transfer as a managed server lists it: `status` is its UPDATEDINFO
// (4 error, 5 running, 6 done, 3 to submit...), `start` its start in
// milliseconds since 1970.
export function q37Transfer(id, { from = 'SRV1', to = 'SRV2', status = 5, info = '', start, size = 1000 } = {}) {
  const begin = start ?? Date.now() - 60000 - id * 1000;
  return {
    SPECIALID: id,
    Requester: from,
    Requested: to,
    IDRULE: 'R1',
    OriginalName: `/out/file${String(id).padStart(5, '0')}.dat`,
    OriginalSize: size,
    ModeTrans: 1,
    StartTrans: begin,
    StopTrans: begin + 2000,
    UPDATEDINFO: status,
    InfoStatus: info,
  };
}
