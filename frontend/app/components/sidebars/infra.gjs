import SidebarMenu from './menu';

const ENTRIES = [
  { route: 'infra.sites', label: 'infra.sites.title', pm: 'site2', right: ['view', 'site'] },
  { route: 'infra.links', label: 'infra.links.title', pm: 'route', right: ['view', 'route'] },
  { route: 'infra.partners', label: 'infra.partners.title', pm: 'partner', right: ['view', 'partner'] },
  { route: 'infra.flows', label: 'infra.flows.title', pm: 'flow2', right: ['view', 'flow'] },
];

<template><SidebarMenu @entries={{ENTRIES}} /></template>
