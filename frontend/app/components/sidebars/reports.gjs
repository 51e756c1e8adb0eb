import SidebarMenu from './menu';

const ENTRIES = [
  { route: 'reports.main', label: 'reports.sidebar.transfers', icon: 'stats', right: ['access', 'reporting'] },
];

<template><SidebarMenu @entries={{ENTRIES}} /></template>
