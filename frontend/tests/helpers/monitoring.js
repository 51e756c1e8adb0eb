import { FakeServer, userAnswer } from './fake-server';

// A logged-in operator holding the supervision rights, speaking French,
// with the console faked by the test page's FakeServer.
export const ALL_MONITORING = [
  ['access', 'monitoring'],
  ['restart', 'monitoring'],
  ['stop', 'monitoring'],
  ['cancel', 'monitoring'],
  ['hide', 'monitoring'],
];

export function setupOperator(hooks, rights = ALL_MONITORING) {
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
    window.PMData = {
      currentUser: 7,
      defaultLocale: 'fr-fr',
      locales: [
        { id: 'en-us', name: 'American English' },
        { id: 'fr-fr', name: 'français' },
      ],
      versions: { commit: 'c', date: 'd', num: '1' },
    };
    this.server = new FakeServer();
    this.server.on('GET', '/api/users/7', userAnswer({ language: 'fr-fr', rights }));
    this.server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: [] } });
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });
}

export function partner(id, hostid, type = 'q37', extra = {}) {
  return { id, hostid, type, isServer: true, isClient: false, site: null, ...extra };
}

// A transfer of the live list; the ends are partners 1 (q37 server) and 2.
export function transfer(id, status, extra = {}) {
  return {
    id,
    status,
    status_info: `info ${id}`,
    rulename: 'r1',
    filename: `file-${String(id).padStart(3, '0')}.txt`,
    originHostid: 'A',
    destinationHostid: 'B',
    origin: 1,
    destination: 2,
    size: id * 1000,
    speed: 2048,
    starttime: '2024-01-15T09:00:00Z',
    endtime: `2024-01-15T10:${String(id % 60).padStart(2, '0')}:00Z`,
    fileinfo: {},
    ...extra,
  };
}

// Answers GET /api/partners/<id> with each of the partners given.
export function servePartners(server, partners) {
  for (const p of partners) server.on('GET', `/api/partners/${p.id}`, { body: { partner: p } });
}

// The arguments of the window.open calls that `action` makes (the export
// buttons open their address in a new tab); no tab is opened.
export async function windowOpensOf(action) {
  const calls = [];
  const open = window.open;
  window.open = (...args) => calls.push(args);
  try {
    await action();
  } finally {
    window.open = open;
  }
  return calls;
}
