import SidebarMenu from './menu';

const ENTRIES = [
  { route: 'admin.users', label: 'admin.users.title', icon: 'user', right: ['access', 'administration'] },
  { route: 'admin.groups', label: 'admin.groups.sidebar', pm: 'group', right: ['access', 'administration'] },
  { route: 'admin.auth-sources', label: 'admin.auth-sources.sidebar-title', icon: 'user', right: ['access', 'administration'] },
  { route: 'admin.audit', label: 'admin.audit.title', icon: 'list-alt', right: ['audit', 'administration'] },
  { route: 'admin.templates', label: 'admin.templates.title', icon: 'folder-open', right: ['access', 'administration'] },
  { route: 'admin.flow_params', label: 'admin.flow-parameters.title', icon: 'list', right: ['access', 'administration'] },
];

<template><SidebarMenu @entries={{ENTRIES}} /></template>
