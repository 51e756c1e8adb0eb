import { module, test } from 'qunit';
import { bootData } from 'plovo-manager/utils/boot';

module('Unit | Utility | boot', function (hooks) {
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
  });
  hooks.afterEach(function () {
    window.PMData = saved;
  });

  test('the start page object is read as it is', function (assert) {
    window.PMData = {
      currentUser: 7,
      defaultLocale: 'fr-fr',
      locales: [{ id: 'fr-fr', name: 'français' }],
      versions: { commit: 'c', date: 'd', num: '1' },
    };
    assert.strictEqual(bootData().currentUser, 7);
    assert.strictEqual(bootData().defaultLocale, 'fr-fr');
  });

  test('without it the client is anonymous in American English', function (assert) {
    window.PMData = undefined;
    assert.strictEqual(bootData().currentUser, 0);
    assert.strictEqual(bootData().defaultLocale, 'en-us');
    assert.deepEqual(
      bootData().locales.map((l) => l.id),
      ['en-us', 'fr-fr'],
    );
  });
});
