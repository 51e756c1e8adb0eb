import { t } from 'ember-intl';

// A transfer or flow status as a Bootstrap label: its class by status, its
// text from "monitoring.history.status." and the status, spaces as "-".
const CLASSES = {
  error: 'label-danger',
  running: 'label-primary',
  done: 'label-success',
  stopped: 'label-warning',
  canceled: 'label-warning',
};

export function statusClass(status) {
  return CLASSES[status] ?? 'label-default';
}

export function statusKey(status) {
  return `monitoring.history.status.${String(status || 'unknown').replace(/ /g, '-')}`;
}

<template>
  <i><span
      class="label {{statusClass @status}}"
      title={{@title}}
      data-test-status={{@status}}
    >{{t (statusKey @status)}}</span></i>
</template>
