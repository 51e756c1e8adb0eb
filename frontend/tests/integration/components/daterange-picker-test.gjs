import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, settled } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import moment from 'moment';
import jQuery from 'plovo-manager/vendor/jquery-global';
import DaterangePicker from 'plovo-manager/components/daterange-picker';

class Range {
  @tracked from = null;
  @tracked to = null;
  @tracked round = null;
  calls = [];
  onFrom = (d) => {
    this.calls.push(['from', d]);
    this.from = d;
  };
  onTo = (d) => {
    this.calls.push(['to', d]);
    this.to = d;
  };
}

function picker(selector) {
  return jQuery(selector).data('DateTimePicker');
}

// Opening and closing a picker as the user does.
async function choose(selector, date) {
  const p = picker(selector);
  p.show();
  p.date(moment(date));
  p.hide();
  await settled();
}

module('Integration | Component | daterange-picker', function (hooks) {
  setupRenderingTest(hooks);

  test('the selections given are shown; only the first picker is side by side', async function (assert) {
    const r = new Range();
    r.from = new Date(2024, 0, 15, 10, 0, 0);
    r.to = new Date(2024, 0, 15, 11, 0, 0);
    await render(
      <template>
        <DaterangePicker
          @fromSelection={{r.from}}
          @toSelection={{r.to}}
          @sideBySide={{true}}
          @onFromChange={{r.onFrom}}
          @onToChange={{r.onTo}}
        />
      </template>,
    );
    assert.strictEqual(picker('[data-test-from]').date().valueOf(), r.from.valueOf());
    assert.strictEqual(picker('[data-test-to]').date().valueOf(), r.to.valueOf());
    assert.true(picker('[data-test-from]').options().sideBySide);
    assert.false(picker('[data-test-to]').options().sideBySide);
    assert.strictEqual(
      picker('[data-test-to]').minDate().valueOf(),
      r.from.valueOf(),
      'the second starts no earlier than the first',
    );
    assert.dom('.glyphicon-arrow-right').exists();
  });

  test('closing a picker rounds its date to the unit and gives it back', async function (assert) {
    const r = new Range();
    r.round = 'day';
    await render(
      <template>
        <DaterangePicker
          @fromSelection={{r.from}}
          @toSelection={{r.to}}
          @round={{r.round}}
          @onFromChange={{r.onFrom}}
          @onToChange={{r.onTo}}
        />
      </template>,
    );
    await choose('[data-test-from]', new Date(2024, 0, 15, 10, 25, 3));
    assert.deepEqual(r.from, new Date(2024, 0, 15, 0, 0, 0, 0));
    assert.strictEqual(picker('[data-test-from]').date().valueOf(), r.from.valueOf());
    assert.strictEqual(picker('[data-test-to]').minDate().valueOf(), r.from.valueOf());

    await choose('[data-test-to]', new Date(2024, 0, 20, 10, 25, 3));
    assert.deepEqual(r.to, new Date(2024, 0, 20, 23, 59, 59, 999));
    assert.strictEqual(picker('[data-test-to]').date().valueOf(), r.to.valueOf());
  });

  test('without a unit the chosen instants are kept', async function (assert) {
    const r = new Range();
    await render(
      <template>
        <DaterangePicker @onFromChange={{r.onFrom}} @onToChange={{r.onTo}} />
      </template>,
    );
    await choose('[data-test-from]', new Date(2024, 0, 15, 10, 25, 0));
    await choose('[data-test-to]', new Date(2024, 0, 15, 11, 0, 0));
    assert.deepEqual(r.calls, [
      ['from', new Date(2024, 0, 15, 10, 25, 0)],
      ['to', new Date(2024, 0, 15, 11, 0, 0)],
    ]);
  });

  test('outside changes reach a picker that shows a date, not an empty one', async function (assert) {
    const r = new Range();
    r.from = new Date(2024, 0, 15, 10, 0, 0);
    await render(
      <template>
        <DaterangePicker
          @fromSelection={{r.from}}
          @toSelection={{r.to}}
          @onFromChange={{r.onFrom}}
          @onToChange={{r.onTo}}
        />
      </template>,
    );
    r.from = new Date(2024, 1, 1, 8, 0, 0);
    r.to = new Date(2024, 1, 2, 8, 0, 0);
    await settled();
    assert.strictEqual(picker('[data-test-from]').date().valueOf(), r.from.valueOf());
    assert.strictEqual(picker('[data-test-to]').date(), null, 'the empty picker stays empty');
    r.from = null;
    await settled();
    assert.strictEqual(picker('[data-test-from]').date(), null, 'emptied from outside');
    assert.dom('[data-test-from]').hasValue('');
    assert.deepEqual(r.calls, [], 'no change is given back');
  });

  test('a new unit moves the first date to its start and the second to its end', async function (assert) {
    const r = new Range();
    r.from = new Date(2024, 0, 15, 10, 25, 0);
    r.to = new Date(2024, 0, 16, 11, 5, 0);
    await render(
      <template>
        <DaterangePicker
          @fromSelection={{r.from}}
          @toSelection={{r.to}}
          @round={{r.round}}
          @onFromChange={{r.onFrom}}
          @onToChange={{r.onTo}}
        />
      </template>,
    );
    r.round = 'hour';
    await settled();
    assert.deepEqual(r.from, new Date(2024, 0, 15, 10, 0, 0, 0));
    assert.deepEqual(r.to, new Date(2024, 0, 16, 11, 59, 59, 999));
    assert.strictEqual(picker('[data-test-from]').date().valueOf(), r.from.valueOf());
    assert.strictEqual(picker('[data-test-to]').date().valueOf(), r.to.valueOf());
    r.round = 'month';
    await settled();
    assert.deepEqual(r.from, new Date(2024, 0, 1));
    assert.deepEqual(r.to, new Date(2024, 0, 31, 23, 59, 59, 999));
  });
});
