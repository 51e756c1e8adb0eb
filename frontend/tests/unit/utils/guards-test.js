import { module, test } from 'qunit';
import { refusal } from 'plovo-manager/utils/guards';

function user(rights) {
  return {
    isAnonymous: rights === null,
    hasRight(action, target) {
      return (rights || []).some(([a, t]) => t === target && (action === '*' || a === action));
    },
  };
}

module('Unit | Utility | guards', function () {
  test('parents first; anonymous → login; the first failing right → forbidden', function (assert) {
    const cases = [
      [['infra', 'infra.sites', 'infra.sites.index'], null, 'login'],
      [['infra', 'infra.sites', 'infra.sites.index'], [], null],
      [['infra', 'infra.sites', 'infra.sites.edit'], [['view', 'site']], 'forbidden'],
      [['infra', 'infra.sites', 'infra.sites.edit'], [['edit', 'site']], null],
      [['infra', 'infra.sites', 'infra.sites.view'], null, 'login'],
      [['admin', 'admin.audit'], [['audit', 'administration']], null],
      [['admin', 'admin.users', 'admin.users.index'], [['audit', 'administration']], 'forbidden'],
      [['admin', 'admin.index'], [['view', 'site']], 'forbidden'],
      [['monitoring', 'monitoring.history'], [['view', 'site']], 'forbidden'],
      [['reports', 'reports.main'], [['access', 'reporting']], null],
      [['index'], null, null],
      [['me'], null, 'login'],
    ];
    for (const [chain, rights, expected] of cases) {
      assert.strictEqual(refusal(chain, user(rights)), expected, `${chain.at(-1)} with ${JSON.stringify(rights)}`);
    }
  });
});
