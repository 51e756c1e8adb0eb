import SidebarMenu from './menu';

const ENTRIES = [
  { route: 'monitoring.status', label: 'monitoring.servers.sidebar', icon: 'transfer', right: ['access', 'monitoring'] },
  { route: 'monitoring.history', label: 'monitoring.flows.sidebar', icon: 'calendar', right: ['access', 'monitoring'] },
  { route: 'monitoring.transfers', label: 'monitoring.transfers.sidebar', icon: 'calendar', right: ['access', 'monitoring'] },
];

<template><SidebarMenu @entries={{ENTRIES}} /></template>
