import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, click } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import Service from '@ember/service';
import TransferActions from 'plovo-manager/components/transfer-actions';

// A transfer as the live list shows it; its flags are what the record
// computes from its status and ends.
class Transfer {
  @tracked status;
  unloaded = false;
  constructor(id, status, flags = {}) {
    this.id = id;
    this.status = status;
    Object.assign(this, flags);
  }
  unloadRecord() {
    this.unloaded = true;
  }
}

function stubServices(owner, rights) {
  const toasts = [];
  owner.register(
    'service:current-user',
    class extends Service {
      hasRight(action, target) {
        return target === 'monitoring' && rights.includes(action);
      }
    },
  );
  owner.register(
    'service:toaster',
    class extends Service {
      success(msg) {
        toasts.push(['success', msg]);
      }
      error(msg) {
        toasts.push(['danger', msg]);
      }
    },
  );
  return toasts;
}

module('Integration | Component | transfer-actions', function (hooks) {
  setupRenderingTest(hooks);
  let realFetch;
  let posts;
  let answer;
  hooks.beforeEach(function () {
    this.owner.lookup('service:intl').setLocale(['fr-fr']);
    realFetch = window.fetch;
    posts = [];
    answer = 202;
    window.fetch = async (url, init) => {
      posts.push([init.method, url, init.body, init.headers['X-Requested-With']]);
      return new Response(answer === 502 ? '{"message":"down"}' : '', { status: answer });
    };
  });
  hooks.afterEach(function () {
    window.fetch = realFetch;
  });

  test('each button needs its right and is enabled by its flag', async function (assert) {
    stubServices(this.owner, ['restart', 'stop', 'hide']);
    const t = new Transfer('7', 'error', { canBeRestarted: true, canBeHidden: false });
    await render(<template><TransferActions @record={{t}} /></template>);
    assert.dom('[data-test-action]').exists({ count: 3 });
    assert.dom('[data-test-action="cancel"]').doesNotExist('no right, no button');
    assert.dom('[data-test-action="restart"]').isEnabled();
    assert.dom('[data-test-action="stop"]').isDisabled();
    assert.dom('[data-test-action="hide"]').isDisabled();
    assert.dom('[data-test-action="restart"] i').hasClass('glyphicon-play');
    assert.dom('[data-test-action="stop"] i').hasClass('glyphicon-stop');
    assert.dom('[data-test-action="hide"] i').hasClass('glyphicon-eye-close');
  });

  test('a success sets the local status and tells it; hide unloads', async function (assert) {
    const toasts = stubServices(this.owner, ['restart', 'stop', 'cancel', 'hide']);
    const cases = [
      ['restart', 'running', 'La demande de reprise a été transmise avec succès'],
      ['stop', 'stopped', "La demande d'arrêt a été transmise avec succès"],
      ['cancel', 'canceled', "La demande d'annulation a été transmise avec succès"],
    ];
    for (const [action, status, msg] of cases) {
      const t = new Transfer('12', 'error', {
        canBeRestarted: true,
        canBeStopped: true,
        canBeCanceled: true,
        canBeHidden: true,
      });
      await render(<template><TransferActions @record={{t}} /></template>);
      await click(`[data-test-action="${action}"]`);
      assert.strictEqual(t.status, status, action);
      assert.deepEqual(toasts.pop(), ['success', msg]);
      assert.deepEqual(posts.pop(), ['POST', `/api/transfer/12/${action}`, undefined, 'XMLHttpRequest']);
    }
    const t = new Transfer('13', 'error', { canBeHidden: true });
    await render(<template><TransferActions @record={{t}} /></template>);
    await click('[data-test-action="hide"]');
    assert.true(t.unloaded);
    assert.deepEqual(posts, [['POST', '/api/transfer/13/hide', undefined, 'XMLHttpRequest']]);
    assert.deepEqual(toasts, [], 'hiding tells nothing');
  });

  test('a refusal keeps the record and tells the error of its action', async function (assert) {
    const toasts = stubServices(this.owner, ['restart', 'stop', 'cancel', 'hide']);
    const cases = [
      ['restart', "Une erreur s'est produite durant l'envoi de la demande de reprise"],
      ['stop', "Une erreur s'est produite durant l'envoi de la demande d'arrêt du transfert"],
      ['cancel', "Une erreur s'est produite durant l'envoi de la demande d'annulation du transfert"],
      ['hide', "Une erreur s'est produite sur le serveur, veuillez réessayer ultérieurement"],
    ];
    for (const status of [502, 500, 404]) {
      answer = status;
      for (const [action, msg] of cases) {
        const t = new Transfer('5', 'running', {
          canBeRestarted: true,
          canBeStopped: true,
          canBeCanceled: true,
          canBeHidden: true,
        });
        await render(<template><TransferActions @record={{t}} /></template>);
        await click(`[data-test-action="${action}"]`);
        assert.strictEqual(t.status, 'running', `${status} ${action}`);
        assert.false(t.unloaded);
        assert.deepEqual(toasts.pop(), ['danger', msg]);
      }
    }
  });

  test('the hops show restart alone, titled Reprendre', async function (assert) {
    stubServices(this.owner, ['restart', 'stop', 'cancel', 'hide']);
    const t = new Transfer('1', 'error', { canBeRestarted: false });
    const only = ['restart'];
    await render(
      <template><TransferActions @record={{t}} @only={{only}} @restartTitle="Reprendre" /></template>,
    );
    assert.dom('[data-test-action]').exists({ count: 1 });
    assert.dom('[data-test-action="restart"]').hasAttribute('title', 'Reprendre');
    assert.dom('[data-test-action="restart"]').isDisabled();
  });
});
