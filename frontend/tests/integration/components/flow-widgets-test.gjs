import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, fillIn, select, settled } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import InputNumber from 'plovo-manager/components/input-number';
import FpField from 'plovo-manager/components/fp-field';
import FpShow from 'plovo-manager/components/fp-show';
import prettify from 'plovo-manager/helpers/prettify';

class State {
  @tracked text = '';
  @tracked number = null;
}

const settle = async () => {
  await new Promise((r) => setTimeout(r, 0));
  await settled();
};

module('Integration | flow widgets', function (hooks) {
  setupRenderingTest(hooks);

  test('input-number reads its text as a base-10 integer and writes a number as text', async function (assert) {
    const state = new State();
    const heard = [];
    const setNumber = (n) => {
      state.number = n;
      heard.push(n);
    };
    const setText = (t) => (state.text = t);
    await render(<template>
      <InputNumber id="n" @numericValue={{state.number}} @onNumericChange={{setNumber}} @onChange={{setText}} @min={{1}} @max={{99}} @step={{1}} @size={{4}} />
    </template>);
    assert.dom('#n').hasAttribute('type', 'number').hasAttribute('min', '1').hasAttribute('max', '99').hasAttribute('step', '1');
    assert.dom('#n').hasValue('', 'no number is empty text');
    for (const [typed, number] of [
      ['42', 42],
      ['007', 7],
      ['3.9', 3],
      ['-12', -12],
      ['', null],
    ]) {
      await fillIn('#n', typed);
      assert.strictEqual(state.number, number, `"${typed}" reads as ${number}`);
      assert.strictEqual(state.text, typed, 'the text is told as typed');
    }
    state.number = 15;
    await settled();
    assert.dom('#n').hasValue('15', 'a number from outside is written as its text');
    state.number = null;
    await settled();
    assert.dom('#n').hasValue('');
    assert.strictEqual(heard.length, 5);
  });

  test('fp-field picks its input by type, labels it, requires mandatory ones and binds params', async function (assert) {
    const params = {};
    const cases = [
      { fp: { name: 'zone', label: 'Zone', type: 'choice', values: ['eu', 'us'], mandatory: true }, tag: 'select' },
      { fp: { name: 'retries', label: 'Essais', type: 'number', mandatory: false }, tag: 'input[type=number]' },
      { fp: { name: 'owner', label: '<b>Owner</b>', type: 'text', mandatory: true }, tag: 'input[type=text]' },
    ];
    const [zone, retries, owner] = cases.map((c) => c.fp);
    await render(<template>
      <form class="form-horizontal">
        <FpField @fp={{zone}} @params={{params}} />
        <FpField @fp={{retries}} @params={{params}} />
        <FpField @fp={{owner}} @params={{params}} @errors={{(errorsList)}} />
      </form>
    </template>);
    await settle();
    for (const { fp, tag } of cases) {
      const id = `#field_params_${fp.name}`;
      assert.dom(`${tag}${id}`).exists(`${fp.type} gives ${tag}`);
      assert.dom(`label[for="field_params_${fp.name}"]`).includesText(`${fp.label} :`);
      assert.dom(`[data-test-field="params_${fp.name}"] .pm-required`).exists({ count: fp.mandatory ? 1 : 0 });
    }
    assert.dom('label[for="field_params_owner"] b').doesNotExist('a label is text, not markup');
    assert.dom('#field_params_zone option').exists({ count: 3 });
    assert.dom('#field_params_zone option:checked').hasText('Choisissez...');
    assert.dom('#field_params_zone').hasAttribute('required');
    await select('#field_params_zone', '1');
    await fillIn('#field_params_retries', '3');
    await fillIn('#field_params_owner', 'ops');
    assert.deepEqual({ ...params }, { zone: 'us', retries: '3', owner: 'ops' }, 'values are texts, numbers too');
    assert.dom('[data-test-field="params_owner"]').hasClass('has-error', 'a plain error list marks the field');
  });

  test('fp-field shows and writes the default of an empty entry, and keeps a set one', async function (assert) {
    const params = { kept: 'mine', blank: '' };
    const fps = [
      { name: 'kept', label: 'Kept', type: 'text', defaultValue: 'dflt' },
      { name: 'blank', label: 'Blank', type: 'text', defaultValue: 'b0' },
      { name: 'missing', label: 'Missing', type: 'choice', values: ['x', 'y'], defaultValue: 'y' },
      { name: 'nodefault', label: 'None', type: 'number' },
    ];
    await render(<template>
      {{#each fps as |fp|}}<FpField @fp={{fp}} @params={{params}} />{{/each}}
    </template>);
    await settle();
    assert.deepEqual({ ...params }, { kept: 'mine', blank: 'b0', missing: 'y' });
    assert.dom('#field_params_kept').hasValue('mine');
    assert.dom('#field_params_blank').hasValue('b0');
    assert.dom('#field_params_missing option:checked').hasText('y');
    assert.dom('#field_params_nodefault').hasValue('');
  });

  test('fp-show lists the enabled parameters in order with their values, as text', async function (assert) {
    const flowParams = [
      { name: 'c', label: 'Third', enabled: true, order: 5 },
      { name: 'a', label: 'First <i>x</i>', enabled: true, order: 1 },
      { name: 'hidden', label: 'Hidden', enabled: false, order: 2 },
      { name: 'b', label: 'Second', enabled: true, order: 3 },
    ];
    const params = { a: '<b>1</b>', b: 'two', hidden: 'no' };
    await render(<template><FpShow @params={{params}} @flowParams={{flowParams}} /></template>);
    const labels = [...document.querySelectorAll('[data-test-fp-show] dt')].map((e) => e.textContent.trim());
    const values = [...document.querySelectorAll('[data-test-fp-show] dd')].map((e) => e.textContent.trim());
    assert.deepEqual(labels, ['First <i>x</i> :', 'Second :', 'Third :']);
    assert.deepEqual(values, ['<b>1</b>', 'two', '']);
    assert.dom('[data-test-fp-show] b').doesNotExist();
  });

  test('the prettify helper writes French labels and checks its arguments', async function (assert) {
    await render(<template>
      <span id="a">{{prettify "fr" "choice"}}</span><span id="b">{{prettify "en" "choice"}}</span><span id="c">{{prettify "fr" "number"}}</span><span id="d">{{prettify "fr" "text"}}</span>
    </template>);
    assert.dom('#a').hasText('Choix');
    assert.dom('#b').hasText('Choice');
    assert.dom('#c').hasText('Nombre');
    assert.dom('#d').hasText('Texte');
    assert.throws(() => prettify.prototype.compute.call(null, ['fr']), /^Error: Use two arguments, lang and value\. got 1$/);
  });
});

function errorsList() {
  return ['refused'];
}
