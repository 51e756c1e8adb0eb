import { request } from './ajax';

// Shared by the flow screens.

// The partner search of the flow form: the typed text against the host id,
// the SSL host id and the application name, joined by OR. The key of the
// application name is written encoded, as the browser would send it.
export const PARTNER_SEARCH_URI =
  "/api/partners?hostid=%QUERY&hostidssl=%QUERY&additional_data-%3E%3E%27appName%27=%QUERY&clause=or";

const app = (partner) => partner?.additionalData?.appName || '';

// "hostid/ hostidssl (app)": one suggestion of the partner search.
export function suggestionLabel(partner) {
  const a = app(partner);
  return `${partner?.hostid ?? ''}/ ${partner?.hostidssl ?? ''}${a ? ` (${a})` : ''}`;
}

// "app - hostid (env)": the title of a destination's panel.
export function destinationTitle(partner) {
  const a = app(partner);
  const env = partner?.additionalData?.env || '';
  return `${a ? `${a} - ` : ''}${partner?.hostid ?? ''}${env ? ` (${env})` : ''}`;
}

// The text of a 412 answer (the template cannot make the flow's rules),
// else null: the data layer leaves that status to the screen.
export function preconditionText(error) {
  if (error?.status !== 412) return null;
  const p = error.payload;
  if (typeof p === 'string') return p;
  if (p && typeof p === 'object') return String(p.message ?? JSON.stringify(p));
  return 'HTTP 412';
}

// The messages of a refused save (400), joined.
export function errorMessages(record) {
  const errors = record?.errors;
  const list = !errors ? [] : typeof errors.toArray === 'function' ? errors.toArray() : [...errors];
  return list
    .map((e) => e?.message)
    .filter(Boolean)
    .join(' ');
}

// Puts into the store the partners with these ids that it does not hold
// yet, each read once; a failed read leaves that one out.
export async function loadPartners(store, ids) {
  const missing = [...new Set(ids.filter((id) => id !== null && id !== undefined))].filter(
    (id) => !store.peekRecord('partner', id),
  );
  await Promise.all(
    missing.map(async (id) => {
      try {
        const answer = await request(`/api/partners/${encodeURIComponent(id)}`);
        if (answer?.partner) store.pushPayload('partner', { partners: [answer.partner] });
      } catch {
        // not shown
      }
    }),
  );
}

// The partners a flow points at (origin first, then its destinations) and
// its template, loaded when the store does not hold them.
export async function loadFlowRelations(store, flow) {
  const origin = flow.belongsTo('origin').id();
  const destinations = flow.hasMany('destinations').ids();
  const template = flow.belongsTo('template').id();
  await Promise.all([
    loadPartners(store, [origin, ...destinations]),
    template && !store.peekRecord('template', template)
      ? request(`/api/templates/${encodeURIComponent(template)}`).then(
          (answer) => answer?.template && store.pushPayload('template', { templates: [answer.template] }),
          () => {},
        )
      : null,
  ]);
}

// A list read through the store, or none when it fails (the data layer has
// told why).
export async function readAll(store, type) {
  try {
    return [...(await store.findAll(type))];
  } catch {
    return [];
  }
}

// The enabled flow parameters in ascending order.
export function enabledParams(flowParams) {
  return [...(flowParams ?? [])]
    .filter((fp) => fp.enabled)
    .sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
}

const empty = (v) => v === null || v === undefined || v === '';

// The flow's parameter values with the defaults of the parameters it has no
// value for, as a new object (the stored one stays for a rollback).
export function paramsWithDefaults(params, flowParams) {
  const out = { ...(params ?? {}) };
  for (const fp of enabledParams(flowParams)) {
    if (empty(out[fp.name]) && !empty(fp.defaultValue)) out[fp.name] = fp.defaultValue;
  }
  return out;
}
