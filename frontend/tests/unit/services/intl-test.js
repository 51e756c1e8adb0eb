import { module, test } from 'qunit';
import { setupTest } from 'plovo-manager/tests/helpers';
import enUs from 'plovo-manager/translations/en-us.json';
import frFr from 'plovo-manager/translations/fr-fr.json';

module('Unit | Service | intl', function (hooks) {
  setupTest(hooks);
  hooks.beforeEach(function () {
    this.intl = this.owner.lookup('service:intl');
    this.intl.addTranslations('en-us', enUs);
    this.intl.addTranslations('fr-fr', frFr);
  });

  test('plurals and placeholders in both languages', function (assert) {
    const cases = [
      ['fr-fr', 'admin.auth-sources.delete.message1', { count: 0 }, "Aucun utilisateur n'utilise cette source."],
      ['fr-fr', 'admin.auth-sources.delete.message1', { count: 1 }, '1 utilisateur utilise cette source.'],
      ['fr-fr', 'admin.auth-sources.delete.message1', { count: 5 }, '5 utilisateurs utilisent cette source.'],
      ['en-us', 'admin.auth-sources.delete.message1', { count: 5 }, '5 users are registered with this source.'],
      ['en-us', 'admin.auth-sources.delete.message1', { count: 1 }, '1 user are registered with this source.'],
      ['fr-fr', 'infra.links.delete.flows', { num: 2 }, 'Les 2 flux suivants sont impactés et seront désactivés :'],
      ['fr-fr', 'infra.links.delete.flows', { num: 0 }, "Aucun flux n'est impacté"],
      ['en-us', 'infra.links.delete.flows', { num: 3 }, 'Those flows will be disrupted and deactivated:'],
      ['fr-fr', 'logged-as.label', { login: 'operator1' }, 'Connecté - operator1'],
      ['en-us', 'logged-as.label', { login: 'operator1' }, 'Logged as operator1'],
      ['en-us', 'infra.links.delete.warning', { site1: 'A', site2: 'B' }, 'Do you  want to delete this link (A <-> B)?'],
      ['fr-fr', 'monitoring.history.status.to-submit', {}, 'À soumettre'],
    ];
    for (const [locale, key, values, expected] of cases) {
      this.intl.setLocale([locale]);
      assert.strictEqual(this.intl.t(key, values), expected, `${locale} ${key} ${JSON.stringify(values)}`);
    }
  });

  test('a missing key shows "Missing translation: <key>" and warns with the key and the locale', function (assert) {
    const warned = [];
    const original = console.warn;
    console.warn = (...args) => warned.push(args.join(' '));
    try {
      this.intl.setLocale(['fr-fr']);
      assert.strictEqual(this.intl.t('monitoring.history.status.exploded'), 'Missing translation: monitoring.history.status.exploded');
    } finally {
      console.warn = original;
    }
    assert.strictEqual(warned.length, 1);
    assert.true(warned[0].includes('monitoring.history.status.exploded'), warned[0]);
    assert.true(warned[0].includes('fr-fr'), warned[0]);
  });

  test('before any locale is set the text is the missing one too', function (assert) {
    const fresh = this.owner.factoryFor('service:intl').create();
    const original = console.warn;
    console.warn = () => {};
    try {
      assert.strictEqual(fresh.t('home.title'), 'Missing translation: home.title');
    } finally {
      console.warn = original;
      fresh.destroy();
    }
  });

  test('named formats: hhmmss, EUR, USD', function (assert) {
    this.intl.setLocale(['en-us']);
    const at = new Date(2024, 0, 2, 13, 4, 5);
    assert.strictEqual(this.intl.formatTime(at, { format: 'hhmmss' }), '1:04:05 PM');
    assert.strictEqual(this.intl.formatNumber(1234.5, { format: 'EUR' }), '€1,234.50');
    assert.strictEqual(this.intl.formatNumber(2, { format: 'USD' }), '$2.00');
    this.intl.setLocale(['fr-fr']);
    assert.strictEqual(this.intl.formatTime(at, { format: 'hhmmss' }), '13:04:05');
  });
});
