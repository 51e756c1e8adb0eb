import Service from '@ember/service';
import { tracked } from '@glimmer/tracking';
import DefaultConfirm from '../components/modal/default-confirm';

let nextId = 0;

// Dialogs: `confirm` and `alert` open a dialog of their own (shown by the
// frame's modal host, removed when it closes) and answer a promise;
// dialogs placed in a template (bs-modal with a name) register here and are
// shown, hidden or toggled by name.
export default class ModalService extends Service {
  @tracked dialogs = [];
  registry = new Map();

  // confirm({title, body, data, confirmLabel, cancelLabel, onConfirm, onCancel}):
  // resolves true when confirmed, false when cancelled or closed.
  confirm({
    title = 'Confirmation required!',
    body = DefaultConfirm,
    data,
    confirmLabel,
    cancelLabel,
    onConfirm,
    onCancel,
  } = {}) {
    return new Promise((resolve) => {
      let settled = false;
      const finish = (confirmed) => {
        if (settled) return;
        settled = true;
        if (confirmed) onConfirm?.();
        else onCancel?.();
        resolve(confirmed);
      };
      const dialog = {
        id: `confirm-modal-${++nextId}`,
        name: 'confirm-modal',
        title,
        body,
        data,
        buttons: [
          { title: confirmLabel ?? 'Confirm', style: 'primary', clicked: () => finish(true), dismiss: 'modal' },
          { title: cancelLabel ?? 'Cancel', clicked: () => finish(false), dismiss: 'modal' },
        ],
        closed: () => {
          finish(false);
          this.dialogs = this.dialogs.filter((d) => d !== dialog);
        },
      };
      this.dialogs = [...this.dialogs, dialog];
    });
  }

  // alert({title, body, data, closeLabel}): resolves when closed.
  alert({ title, body, data, closeLabel } = {}) {
    return new Promise((resolve) => {
      const dialog = {
        id: `alert-modal-${++nextId}`,
        name: 'alert-modal',
        title,
        body,
        data,
        buttons: [{ title: closeLabel ?? 'Close', clicked: () => {}, dismiss: 'modal' }],
        closed: () => {
          this.dialogs = this.dialogs.filter((d) => d !== dialog);
          resolve();
        },
      };
      this.dialogs = [...this.dialogs, dialog];
    });
  }

  add(name, dialog) {
    this.registry.set(name, dialog);
  }

  register(name, dialog) {
    this.add(name, dialog);
  }

  remove(name) {
    this.registry.delete(name);
  }

  show(name) {
    this.registry.get(name)?.show();
  }

  hide(name) {
    this.registry.get(name)?.hide();
  }

  close(name) {
    this.hide(name);
  }

  toggle(name) {
    this.registry.get(name)?.toggle();
  }
}
