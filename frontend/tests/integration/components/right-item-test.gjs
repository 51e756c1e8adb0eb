import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, click } from '@ember/test-helpers';
import { setupIntl } from 'ember-intl/test-support';
import Model, { attr, hasMany } from '@warp-drive/legacy/model';
import RightItem from 'plovo-manager/components/right-item';

const translations = {
  admin: { groups: { rights: { rights: { edit: 'Éditer', view: 'Voir' } } } },
};

// The group screen's records, with the rights relationship loaded either way.
class Right extends Model {
  @attr action;
  @attr target;
}
class SyncGroup extends Model {
  @attr name;
  @hasMany('right', { async: false, inverse: null }) rights;
}
class AsyncGroup extends Model {
  @attr name;
  @hasMany('right', { async: true, inverse: null }) rights;
}

module('Integration | right-item', function (hooks) {
  setupRenderingTest(hooks);
  setupIntl(hooks, 'fr-fr', translations);

  for (const async of [false, true]) {
    test(`starts from the group's rights and toggles them (async ${async})`, async function (assert) {
      this.owner.register('model:right', Right);
      this.owner.register('model:group', async ? AsyncGroup : SyncGroup);
      const store = this.owner.lookup('service:store');
      const [viewRight, editRight, group] = store.push({
        data: [
          {
            id: '1',
            type: 'right',
            attributes: { action: 'view', target: 'site' },
          },
          {
            id: '2',
            type: 'right',
            attributes: { action: 'edit', target: 'site' },
          },
          {
            id: '7',
            type: 'group',
            attributes: { name: 'ops' },
            relationships: { rights: { data: [{ id: '1', type: 'right' }] } },
          },
        ],
      });
      await group.rights;

      await render(
        <template>
          <RightItem @group={{group}} @right={{viewRight}} />
          <RightItem @group={{group}} @right={{editRight}} />
        </template>,
      );

      assert
        .dom('[data-test-right-item="1"]')
        .hasText('Voir')
        .hasClass('btn-primary');
      assert.dom('[data-test-right-item="1"] input[type=checkbox]').isChecked();
      assert
        .dom('[data-test-right-item="2"]')
        .hasText('Éditer')
        .hasClass('btn-default');
      assert.dom('[data-test-right-item="2"] input').isNotChecked();

      await click('[data-test-right-item="2"] input');
      assert.deepEqual(
        group.hasMany('rights').ids(),
        ['1', '2'],
        'switched on: added',
      );
      assert.dom('[data-test-right-item="2"]').hasClass('btn-primary');
      assert.dom('[data-test-right-item="2"] input').isChecked();

      await click('[data-test-right-item="1"]');
      assert.deepEqual(
        group.hasMany('rights').ids(),
        ['2'],
        'switched off: removed',
      );
      assert.dom('[data-test-right-item="1"]').hasClass('btn-default');
      assert.dom('[data-test-right-item="1"] input').isNotChecked();
    });
  }
});
