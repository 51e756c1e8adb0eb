import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, click, fillIn, select, settled } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import SelectOptions from 'plovo-manager/components/select-options';
import PageSelector from 'plovo-manager/components/page-selector';
import SortHeader from 'plovo-manager/components/sort-header';
import FormText from 'plovo-manager/components/form-text';
import ListState from 'plovo-manager/utils/list-state';

class State {
  @tracked value = null;
}

const ITEMS = [
  { id: 'a', name: 'Alpha' },
  { id: 'b', name: 'Beta' },
  { id: 'c', name: 'Gamma' },
];

module('Integration | shell widgets', function (hooks) {
  setupRenderingTest(hooks);

  test('select-options without a prompt selects the first item and sets the value', async function (assert) {
    const state = new State();
    const set = (v) => (state.value = v);
    await render(<template><SelectOptions @content={{ITEMS}} @value={{state.value}} @optionValuePath="id" @optionLabelPath="name" @onChange={{set}} /></template>);
    await new Promise((r) => setTimeout(r, 0));
    await settled();
    assert.strictEqual(state.value, 'a');
    assert.dom('option').exists({ count: 3 });
    assert.dom('option:checked').hasText('Alpha');
    await select('select', '2');
    assert.strictEqual(state.value, 'c', 'the chosen position gives its value');
    state.value = 'b';
    await settled();
    assert.dom('option:checked').hasText('Beta', 'an outside change is followed');
  });

  test('select-options with a prompt shows it selected and leaves the value empty; a promise is awaited', async function (assert) {
    const state = new State();
    const set = (v) => (state.value = v);
    const content = Promise.resolve(ITEMS);
    await render(<template><SelectOptions @content={{content}} @value={{state.value}} @prompt="Choisissez..." @optionValuePath="id" @optionLabelPath="name" @onChange={{set}} /></template>);
    await content;
    await settled();
    assert.dom('option').exists({ count: 4 });
    assert.dom('option:checked').hasText('Choisissez...');
    assert.dom('option:checked').hasValue('-1');
    assert.strictEqual(state.value, null);
    await select('select', '1');
    assert.strictEqual(state.value, 'b');
    await select('select', '-1');
    assert.strictEqual(state.value, null, 'the prompt empties the value');
  });

  test('select-options multiple replaces the list in place', async function (assert) {
    const chosen = ['a'];
    let given;
    const set = (v) => (given = v);
    await render(<template><SelectOptions @content={{ITEMS}} @value={{chosen}} @multiple={{true}} @optionValuePath="id" @optionLabelPath="name" @onChange={{set}} /></template>);
    await select('select', ['1', '2']);
    assert.deepEqual(chosen, ['b', 'c']);
    assert.strictEqual(given, chosen);
  });

  test('page-selector keeps the page in range', async function (assert) {
    const list = new ListState();
    list.content = Array.from({ length: 31 }, (_, i) => ({ name: String(i) }));
    await render(<template><PageSelector @list={{list}} /></template>);
    assert.dom('[data-test-page-count]').hasText('3');
    await fillIn('[data-test-page-input]', '7');
    assert.strictEqual(list.page, 3);
    await fillIn('[data-test-page-input]', '0');
    assert.strictEqual(list.page, 1);
    await click('[data-test-page-next]');
    assert.strictEqual(list.page, 2);
    await click('[data-test-page-previous]');
    await click('[data-test-page-previous]');
    assert.strictEqual(list.page, 1);
    list.content = [];
    await fillIn('[data-test-page-input]', '4');
    assert.strictEqual(list.page, 1, 'no records: page 1');
  });

  test('sort-header turns the direction round or takes the column', async function (assert) {
    const list = new ListState({ sort: ['name', true] });
    await render(<template>
      <table><thead><tr>
        <SortHeader @list={{list}} @property="name">Name</SortHeader>
        <SortHeader @list={{list}} @property="date">Date</SortHeader>
      </tr></thead></table>
    </template>);
    assert.dom('[data-test-sort-header="name"] .glyphicon-sort-by-attributes').exists();
    assert.dom('[data-test-sort-header="date"] [data-test-sort-icon]').doesNotExist();
    await click('[data-test-sort-header="name"]');
    assert.deepEqual(list.sort, { properties: ['name'], ascending: false });
    assert.dom('[data-test-sort-header="name"] .glyphicon-sort-by-attributes-alt').exists();
    await click('[data-test-sort-header="date"]');
    assert.deepEqual(list.sort, { properties: ['date'], ascending: false });
  });

  test('form fields list only their own errors', async function (assert) {
    const store = this.owner.lookup('service:store');
    const user = store.createRecord('user', { login: 'x', firstname: 'y' });
    user.errors.add('login', 'Déjà pris');
    user.errors.add('firstname', 'Trop long');
    user.errors.add('firstname', 'Invalide');
    await render(<template>
      <FormText @name="login" @label="Login" @model={{user}} @errors={{user.errors}} @required={{true}} />
      <FormText @name="firstname" @label="Prénom" @model={{user}} @errors={{user.errors}} />
      <FormText @name="lastname" @label="Nom" @model={{user}} @errors={{user.errors}} />
    </template>);
    assert.dom('[data-test-field="login"] [data-test-field-errors]').hasText('Déjà pris');
    assert.dom('[data-test-field="firstname"] [data-test-field-errors] div').exists({ count: 2 });
    assert.dom('[data-test-field="login"]').hasClass('has-error');
    assert.dom('[data-test-field="lastname"]').doesNotHaveClass('has-error');
    assert.dom('#field_login').hasAttribute('name', 'field_login');
    assert.dom('[data-test-field="login"] .pm-required').hasText('*');
    await fillIn('#field_lastname', 'Dupont');
    assert.strictEqual(user.lastname, 'Dupont', 'the record takes the input');
  });
});
