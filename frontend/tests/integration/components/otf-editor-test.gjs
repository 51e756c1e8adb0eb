import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, click, fillIn, triggerKeyEvent } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import OtfEditor from 'plovo-manager/components/otf-editor';

class Holder {
  @tracked name = 'Opérateurs';
}

module('Integration | otf-editor', function (hooks) {
  setupRenderingTest(hooks);

  test('the pencil edits a copy; the tick hands it over, the cross drops it', async function (assert) {
    const holder = new Holder();
    const changes = [];
    const change = (value) => {
      changes.push(value);
      holder.name = value;
    };
    await render(
      <template>
        <OtfEditor @initValue={{holder.name}} @onChange={{change}} />
      </template>,
    );

    assert.dom('h3 [data-test-otf-value]').hasText('Opérateurs');
    assert.dom('[data-test-otf-input]').doesNotExist();
    assert.dom('[data-test-otf-edit] .glyphicon-pencil').exists();

    await click('[data-test-otf-edit]');
    assert.dom('h3').doesNotExist();
    assert.dom('[data-test-otf-input]').hasValue('Opérateurs');
    await fillIn('[data-test-otf-input]', 'Exploitation');
    await click('[data-test-otf-cancel]');
    assert.deepEqual(changes, [], 'the cross changes nothing');
    assert.dom('[data-test-otf-value]').hasText('Opérateurs');

    await click('[data-test-otf-edit]');
    assert
      .dom('[data-test-otf-input]')
      .hasValue('Opérateurs', 'the input starts from the value again');
    await fillIn('[data-test-otf-input]', 'Exploitation');
    await click('[data-test-otf-accept]');
    assert.deepEqual(changes, ['Exploitation']);
    assert.dom('[data-test-otf-value]').hasText('Exploitation');

    holder.name = 'Changé ailleurs';
    await click('[data-test-otf-edit]');
    assert
      .dom('[data-test-otf-input]')
      .hasValue('Changé ailleurs', 'the pencil copies the current value');
    await triggerKeyEvent('[data-test-otf-input]', 'keydown', 'Escape');
    assert.dom('[data-test-otf-value]').hasText('Changé ailleurs');
    await click('[data-test-otf-edit]');
    await fillIn('[data-test-otf-input]', '<b>x</b>');
    await triggerKeyEvent('[data-test-otf-input]', 'keydown', 'Enter');
    assert.deepEqual(changes, ['Exploitation', '<b>x</b>']);
    assert.dom('[data-test-otf-value]').hasText('<b>x</b>', 'written as text');
    assert.dom('[data-test-otf-value] b').doesNotExist();
  });
});
