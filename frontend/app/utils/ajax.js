// The client's own calls to the server (outside the record store). Every
// request says it comes from the client's script: the server refuses a
// deployment start without "X-Requested-With: XMLHttpRequest".
export const XHR_HEADERS = { 'X-Requested-With': 'XMLHttpRequest' };

export class HttpError extends Error {
  constructor(status, body) {
    super(`HTTP ${status}`);
    this.status = status;
    this.body = body;
  }
}

function queryString(params) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params || {})) {
    if (v !== undefined && v !== null) q.append(k, v);
  }
  const text = q.toString();
  return text ? `?${text}` : '';
}

import { waitForPromise } from '@ember/test-waiters';

// request(url, {method, query, form, json}): the answer read as JSON (or
// null for an empty body); a status outside 200-299 rejects with HttpError.
export function request(url, options) {
  return waitForPromise(send(url, options));
}

async function send(url, { method = 'GET', query, form, json } = {}) {
  const headers = { ...XHR_HEADERS, Accept: 'application/json' };
  let body;
  if (form) {
    headers['Content-Type'] = 'application/x-www-form-urlencoded; charset=UTF-8';
    body = new URLSearchParams(form).toString();
  } else if (json !== undefined) {
    headers['Content-Type'] = 'application/json; charset=utf-8';
    body = JSON.stringify(json);
  }
  const response = await fetch(url + queryString(query), {
    method,
    headers,
    body,
    credentials: 'same-origin',
  });
  const text = await response.text();
  if (!response.ok) throw new HttpError(response.status, text);
  return text === '' ? null : JSON.parse(text);
}
