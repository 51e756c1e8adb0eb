import { module, test } from 'qunit';
import { auditFilters } from 'plovo-manager/controllers/admin/audit';
import { groupRights } from 'plovo-manager/controllers/admin/groups/edit';

module('Unit | administration screens', function () {
  test('the audit filters as query members', function (assert) {
    const none = { login: '', identifier: '', actions: [], targets: [] };
    const cases = [
      [{}, {}],
      [{ identifier: '42' }, { object_id: '42' }],
      [{ identifier: ' 42 ' }, { object_id: '42' }],
      [{ identifier: 'abc' }, { object_name: 'abc' }],
      [{ identifier: '4a2' }, { object_name: '4a2' }],
      [{ login: 'operator1' }, { user_login: 'operator1' }],
      [{ actions: ['create', 'delete'] }, { action: '[create,delete]' }],
      [{ targets: ['flow_param'] }, { target: '[flow_param]' }],
      [
        {
          login: 'x',
          identifier: '7',
          actions: ['login'],
          targets: ['user', 'group'],
        },
        {
          user_login: 'x',
          object_id: '7',
          action: '[login]',
          target: '[user,group]',
        },
      ],
    ];
    for (const [panel, query] of cases) {
      assert.deepEqual(
        auditFilters({ ...none, ...panel }),
        query,
        JSON.stringify(panel),
      );
    }
  });

  test('rights grouped by category, then target, each in the order of its first right', function (assert) {
    const r = (id, category, target, action, showOrder) => ({
      id,
      category,
      target,
      action,
      showOrder,
    });
    const rights = [
      r(21, 'administration', 'administration', 'audit', 40001),
      r(1, 'infrastructure', 'site', 'view', 10000),
      r(16, 'administration', 'administration', 'access', 40000),
      r(14, 'monitoring', 'monitoring', 'stop', 20001),
      r(4, 'infrastructure', 'route', 'view', 10100),
      r(2, 'infrastructure', 'site', 'edit', 10001),
      r(15, 'monitoring', 'monitoring', 'access', 20000),
    ];
    const shape = groupRights(rights).map((c) => [
      c.titleKey,
      c.targets.map((t) => [t.titleKey, t.rights.map((x) => x.id)]),
    ]);
    assert.deepEqual(shape, [
      [
        'admin.groups.rights.categories.infrastructure.title',
        [
          [
            'admin.groups.rights.categories.infrastructure.targets.site',
            [1, 2],
          ],
          ['admin.groups.rights.categories.infrastructure.targets.route', [4]],
        ],
      ],
      [
        'admin.groups.rights.categories.monitoring.title',
        [
          [
            'admin.groups.rights.categories.monitoring.targets.monitoring',
            [15, 14],
          ],
        ],
      ],
      [
        'admin.groups.rights.categories.administration.title',
        [
          [
            'admin.groups.rights.categories.administration.targets.administration',
            [16, 21],
          ],
        ],
      ],
    ]);
  });
});
