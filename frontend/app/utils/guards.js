// The access guard of each route: `login` when it needs a logged-in user,
// `rights` the (action, target) pairs it needs. A transition passes the
// guards of the route's parents first, outermost first, then its own; the
// first failure shows the login page (anonymous) or the refusal page.
// The server checks every request again: these only choose what is shown.
const L = { login: true };
const right = (action, target) => ({ login: true, rights: [[action, target]] });

export const GUARDS = {
  me: L,
  'install-conf': L,

  infra: L,
  'infra.index': L,
  'infra.sites.index': L,
  'infra.sites.new': L,
  'infra.sites.edit': right('edit', 'site'),
  'infra.links.index': L,
  'infra.links.new': L,
  'infra.links.edit': right('edit', 'route'),
  'infra.partners.index': L,
  'infra.partners.new': right('edit', 'partner'),
  'infra.partners.edit': right('edit', 'partner'),
  'infra.flows.index': right('view', 'flow'),
  'infra.flows.new': right('edit', 'flow'),
  'infra.flows.view': right('view', 'flow'),
  'infra.flows.edit': right('edit', 'flow'),

  admin: right('*', 'administration'),
  'admin.audit': right('audit', 'administration'),
  'admin.groups.index': right('access', 'administration'),
  'admin.users.index': right('access', 'administration'),
  'admin.users.new': right('access', 'administration'),
  'admin.auth-sources': right('access', 'administration'),
  'admin.flow_params.index': right('access', 'administration'),
  'admin.flow_params.new': right('access', 'administration'),
  'admin.templates.index': L,
  'admin.templates.edit': right('access', 'administration'),

  monitoring: right('access', 'monitoring'),
  'monitoring.status': right('access', 'monitoring'),
  'monitoring.active': right('access', 'monitoring'),

  reports: right('access', 'reporting'),
};

// The route names of a transition's target, outermost first
// ("infra", "infra.sites", "infra.sites.edit").
export function routeChain(routeInfo) {
  const names = [];
  for (let r = routeInfo; r; r = r.parent) names.unshift(r.name);
  return names.filter((n) => n !== 'application');
}

// Where the guards send a visit to the route chain: null when it passes,
// else "login" or "forbidden".
export function refusal(names, currentUser) {
  for (const name of names) {
    const guard = GUARDS[name];
    if (!guard) continue;
    if (guard.login && currentUser.isAnonymous) return 'login';
    for (const [action, target] of guard.rights || []) {
      if (!currentUser.hasRight(action, target)) return 'forbidden';
    }
  }
  return null;
}
