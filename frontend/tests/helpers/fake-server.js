// A stand-in for the console's HTTP interface inside the test page: it
// replaces window.fetch, answers by method and path from a table of
// handlers and records every request. (The real console is exercised by
// the end-to-end tests.)
export class FakeServer {
  constructor() {
    this.routes = [];
    this.requests = [];
    this.original = window.fetch;
    window.fetch = (input, init = {}) => this.handle(input, init);
  }

  // on('GET', '/api/sites/1', {status, body} | (request) => {status, body})
  on(method, path, answer) {
    this.routes.unshift({ method, path, answer });
    return this;
  }

  async handle(input, init) {
    const url = new URL(typeof input === 'string' ? input : input.url, window.location.origin);
    const method = (init.method || (typeof input === 'object' && input.method) || 'GET').toUpperCase();
    const headers = new Headers(init.headers || (typeof input === 'object' ? input.headers : undefined));
    const body = init.body ?? null;
    const request = { method, path: url.pathname, query: url.searchParams, headers, body, url };
    this.requests.push(request);
    const route = this.routes.find(
      (r) => r.method === method && (r.path instanceof RegExp ? r.path.test(url.pathname) : r.path === url.pathname),
    );
    let answer = route
      ? typeof route.answer === 'function'
        ? await route.answer(request)
        : route.answer
      : { status: 404, body: { message: 'no route in the fake server' } };
    if (answer instanceof Error) throw answer;
    const status = answer.status ?? 200;
    const text =
      answer.raw !== undefined ? answer.raw : answer.body === undefined || status === 204 ? null : JSON.stringify(answer.body);
    return new Response(text, {
      status,
      headers: { 'Content-Type': answer.type ?? 'application/json' },
    });
  }

  requestsTo(method, path) {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  shutdown() {
    window.fetch = this.original;
  }
}

// A user record answer with its rights sideloaded, as GET /api/users/<id>.
export function userAnswer({ id = 7, login = 'operator1', language = 'en-us', source = 0, rights = [] } = {}) {
  const list = rights.map(([action, target], i) => ({ id: i + 1, action, target, category: 'x', showOrder: i }));
  return {
    status: 200,
    body: {
      user: {
        id,
        login,
        firstname: 'Op',
        lastname: 'Erator',
        language,
        source,
        groups: [],
        rights: list.map((r) => r.id),
      },
      rights: list,
    },
  };
}
