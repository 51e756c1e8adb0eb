import Service from '@ember/service';
import { tracked } from '@glimmer/tracking';

export const TOAST_DURATION = 4000;

// Notifications shown top right by the toasts container; each leaves after
// four seconds, newest last.
export default class ToasterService extends Service {
  @tracked toasts = [];

  add(level, msg) {
    const toast = { level, msg, dismissable: true, showDuration: TOAST_DURATION };
    this.toasts = [...this.toasts, toast];
    const timer = setTimeout(() => this.remove(toast), TOAST_DURATION);
    this.timers.add(timer);
    return toast;
  }

  remove = (toast) => {
    this.toasts = this.toasts.filter((t) => t !== toast);
  };

  info(msg) {
    return this.add('info', msg);
  }

  warning(msg) {
    return this.add('warning', msg);
  }

  error(msg) {
    return this.add('danger', msg);
  }

  success(msg) {
    return this.add('success', msg);
  }

  timers = new Set();

  willDestroy() {
    super.willDestroy();
    for (const t of this.timers) clearTimeout(t);
  }
}
