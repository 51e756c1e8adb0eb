import { waitForPromise } from '@ember/test-waiters';
import { XHR_HEADERS } from './ajax';

// The live transfer list of one managed server, read without the record
// store: GET /api/transferlogs?partner=<id>. Resolves to {transfers} or
// {error: message}. A 502 carries {"message": ...} without a Content-Type:
// the body is read as JSON whatever its type.
export async function fetchLiveList(partnerId) {
  const query = new URLSearchParams({ partner: String(partnerId) });
  try {
    const answer = await waitForPromise(
      fetch(`/api/transferlogs?${query}`, {
        headers: { ...XHR_HEADERS, Accept: 'application/json' },
        credentials: 'same-origin',
      }),
    );
    const text = await waitForPromise(answer.text());
    let body = null;
    try {
      body = JSON.parse(text);
    } catch {
      body = null;
    }
    if (answer.ok) {
      return { transfers: body?.transferlogs ?? [] };
    }
    const message = typeof body?.message === 'string' ? body.message : text.trim() || answer.statusText;
    return { error: message };
  } catch (e) {
    return { error: String(e?.message ?? e) };
  }
}

// Statuses that count as in progress on a server tile; every other status
// counts as in error.
const IN_PROGRESS = new Set(['to submit', 'running', 'done', 'not updated']);

export function countStatuses(transfers) {
  let inProgress = 0;
  let inError = 0;
  for (const t of transfers) {
    if (IN_PROGRESS.has(t.status)) inProgress++;
    else inError++;
  }
  return { inProgress, inError };
}
