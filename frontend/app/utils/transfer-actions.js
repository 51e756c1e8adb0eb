import { waitForPromise } from '@ember/test-waiters';
import { XHR_HEADERS } from './ajax';

// The actions on one transfer of the transfer log: a POST without a body on
// /api/transfer/<id>/<action>, told by a notification. The new status is
// the client's record only; a hidden transfer leaves the client's store.

export const ACTIONS = {
  restart: {
    status: 'running',
    done: 'La demande de reprise a été transmise avec succès',
    failed: "Une erreur s'est produite durant l'envoi de la demande de reprise",
  },
  stop: {
    status: 'stopped',
    done: "La demande d'arrêt a été transmise avec succès",
    failed: "Une erreur s'est produite durant l'envoi de la demande d'arrêt du transfert",
  },
  cancel: {
    status: 'canceled',
    done: "La demande d'annulation a été transmise avec succès",
    failed: "Une erreur s'est produite durant l'envoi de la demande d'annulation du transfert",
  },
  hide: {
    failed: "Une erreur s'est produite sur le serveur, veuillez réessayer ultérieurement",
  },
};

// Sends `action` for `record`; resolves to true when the server took it.
export async function runTransferAction(action, record, toaster) {
  const spec = ACTIONS[action];
  let ok = false;
  try {
    const answer = await waitForPromise(
      fetch(`/api/transfer/${encodeURIComponent(record.id)}/${action}`, {
        method: 'POST',
        headers: { ...XHR_HEADERS },
        credentials: 'same-origin',
      }),
    );
    ok = answer.ok;
  } catch {
    ok = false;
  }
  if (!ok) {
    toaster.error(spec.failed);
    return false;
  }
  if (action === 'hide') {
    record.unloadRecord();
  } else {
    record.status = spec.status;
    toaster.success(spec.done);
  }
  return true;
}
