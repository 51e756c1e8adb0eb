import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render } from '@ember/test-helpers';
import StatusLabel from 'plovo-manager/components/status-label';

const TEXTS = {
  unknown: 'Inconnu',
  error: 'Erreur',
  done: 'Terminé',
  canceled: 'Annulé',
  stopped: 'Arrêté',
  running: 'En cours',
  interrupted: 'Interrompu',
  'to-submit': 'À soumettre',
  'not-updated': 'Non mis à jour',
};

module('Integration | Component | status-label', function (hooks) {
  setupRenderingTest(hooks);

  hooks.beforeEach(function () {
    const intl = this.owner.lookup('service:intl');
    intl.addTranslations('fr-fr', { monitoring: { history: { status: TEXTS } } });
    intl.setLocale(['fr-fr']);
  });

  test('class and text by status', async function (assert) {
    const cases = [
      ['error', 'label-danger', 'Erreur'],
      ['running', 'label-primary', 'En cours'],
      ['done', 'label-success', 'Terminé'],
      ['stopped', 'label-warning', 'Arrêté'],
      ['canceled', 'label-warning', 'Annulé'],
      ['interrupted', 'label-default', 'Interrompu'],
      ['to submit', 'label-default', 'À soumettre'],
      ['not updated', 'label-default', 'Non mis à jour'],
      ['unknown', 'label-default', 'Inconnu'],
      ['', 'label-default', 'Inconnu'],
    ];
    for (const [status, cls, text] of cases) {
      await render(<template><StatusLabel @status={{status}} @title="info" /></template>);
      assert.dom('i > span.label').hasClass(cls, `${status} class`);
      assert.dom('i > span.label').hasText(text, `${status} text`);
      assert.dom('i > span.label').hasAttribute('title', 'info');
    }
  });
});
