import { module, test } from 'qunit';
import { setupRenderingTest } from 'plovo-manager/tests/helpers';
import { render, click, triggerEvent, triggerKeyEvent, waitUntil, settled } from '@ember/test-helpers';
import { tracked } from '@glimmer/tracking';
import AutoComplete, { suggestionUrl } from 'plovo-manager/components/auto-complete';
import RadioButton from 'plovo-manager/components/radio-button';
import FileLoader from 'plovo-manager/components/file-loader';
import PartnerIcon, { partnerIconClass } from 'plovo-manager/components/partner-icon';
import Nl2br, { nl2brLines } from 'plovo-manager/components/nl2br';
import { jQuery } from 'plovo-manager/vendor/index';

class State {
  @tracked value = null;
  @tracked given = [];
}

// Answers the suggestion requests from a table of address → answer (a
// missing address fails as a 500 would), and records every address asked.
function stubSuggestions(hooks) {
  hooks.beforeEach(function () {
    this.asked = [];
    this.answers = {};
    this.realAjax = jQuery.ajax;
    jQuery.ajax = (settings) => {
      this.asked.push(settings.url);
      const d = jQuery.Deferred();
      const answer = this.answers[settings.url];
      setTimeout(() => {
        if (answer === undefined) d.reject({ status: 500 }, 'error', 'Internal Server Error');
        else d.resolve(answer);
      }, 5);
      return d.promise();
    };
  });
  hooks.afterEach(function () {
    jQuery.ajax = this.realAjax;
  });
}

async function typeInto(selector, text) {
  const input = document.querySelector(selector);
  input.focus();
  jQuery(input).typeahead('val', '');
  input.value = text;
  await triggerEvent(input, 'input');
  await triggerKeyEvent(input, 'keyup', text.length ? text.charCodeAt(text.length - 1) : 8);
}

const menuTexts = () => [...document.querySelectorAll('.tt-menu .tt-suggestion')].map((e) => e.textContent);

module('Integration | infra widgets | auto-complete', function (hooks) {
  setupRenderingTest(hooks);
  stubSuggestions(hooks);

  test('every %QUERY of the address is replaced by the URL-encoded text', function (assert) {
    assert.strictEqual(suggestionUrl('/a?q=%QUERY&again=%QUERY', 'a b&c/é'), '/a?q=a%20b%26c%2F%C3%A9&again=a%20b%26c%2F%C3%A9');
  });

  test('suggestions: at most 10, as text, highlighted, the first hinted, chosen ones given', async function (assert) {
    const state = new State();
    const apps = Array.from({ length: 12 }, (_, i) => `app${String(i).padStart(2, '0')}`);
    apps[3] = 'app<b>x</b>';
    this.answers['/ajax/partners/apps?q=ap&r=ap'] = { suggestions: apps };
    const update = (v) => (state.value = v);
    await render(<template><AutoComplete @uri="/ajax/partners/apps?q=%QUERY&r=%QUERY" @value={{state.value}} @update={{update}} @strict={{false}} /></template>);
    await typeInto('input.tt-input', 'ap');
    await waitUntil(() => menuTexts().length > 0, { timeout: 3000 });
    assert.deepEqual(this.asked, ['/ajax/partners/apps?q=ap&r=ap']);
    assert.strictEqual(menuTexts().length, 10, 'at most 10 shown');
    assert.strictEqual(menuTexts()[3], 'app<b>x</b>', 'markup shown as text');
    assert.dom('.tt-menu b').doesNotExist();
    assert.dom('.tt-menu .tt-suggestion:first-child a strong.tt-highlight').hasText('ap');
    assert.dom('input.tt-hint').hasValue('app00');
    assert.strictEqual(state.value, 'ap', 'a free text is given as typed');
    await click(document.querySelectorAll('.tt-menu .tt-suggestion')[2]);
    assert.strictEqual(state.value, 'app02', 'a chosen suggestion is given');
    assert.dom('input.tt-input').hasValue('app02');
  });

  test('typeName, display and a screen template; the element goes to the action', async function (assert) {
    const state = new State();
    this.answers['/api/groups?name=op'] = {
      groups: [
        { id: 1, name: 'operators' },
        { id: 2, name: 'opérations' },
      ],
    };
    const onPick = (v) => (state.given = [...state.given, v]);
    const template = (g) => `${g.name} (#${g.id})`;
    await render(<template><AutoComplete @uri="/api/groups?name=%QUERY" @typeName="groups" @display="value.name" @action={{onPick}} @suggestionTemplate={{template}} /></template>);
    await typeInto('input.tt-input', 'op');
    await waitUntil(() => menuTexts().length > 0, { timeout: 3000 });
    assert.deepEqual(menuTexts(), ['operators (#1)', 'opérations (#2)']);
    await click(document.querySelectorAll('.tt-menu .tt-suggestion')[1]);
    assert.deepEqual(state.given, [{ id: 2, name: 'opérations' }], 'the whole element, to the action only');
  });

  test('strict: typed text is not given, a blank input gives ""; outside changes show', async function (assert) {
    const state = new State();
    state.value = 'kept';
    const update = (v) => (state.value = v);
    this.answers['/s?q=x'] = { suggestions: [] };
    await render(<template><AutoComplete @uri="/s?q=%QUERY" @value={{state.value}} @update={{update}} /></template>);
    assert.dom('input.tt-input').hasValue('kept');
    await typeInto('input.tt-input', 'x');
    assert.strictEqual(state.value, 'kept');
    await typeInto('input.tt-input', '  ');
    assert.strictEqual(state.value, '');
    state.value = 'from outside';
    await settled();
    assert.dom('input.tt-input').hasValue('from outside');
  });

  test('a failed request shows no suggestion and keeps the typed text', async function (assert) {
    await render(<template><AutoComplete @uri="/broken?q=%QUERY" @strict={{false}} /></template>);
    await typeInto('input.tt-input', 'abc');
    await waitUntil(() => this.asked.length === 1, { timeout: 3000 });
    await new Promise((r) => setTimeout(r, 50));
    assert.strictEqual(menuTexts().length, 0);
    assert.dom('input.tt-input').hasValue('abc');
  });
});

module('Integration | infra widgets | radio, file, icon, lines', function (hooks) {
  setupRenderingTest(hooks);

  test('radio-button: checked on exact equality; a click selects its value', async function (assert) {
    const state = new State();
    state.value = true;
    const update = (v) => (state.value = v);
    await render(<template>
      <RadioButton @name="ptp" @value={{true}} @selection={{state.value}} @update={{update}} data-test="on" />
      <RadioButton @name="ptp" @value={{false}} @selection={{state.value}} @update={{update}} data-test="off" />
      <RadioButton @name="other" @value="1" @selection={{1}} @update={{update}} @disabled={{true}} data-test="strict" />
    </template>);
    assert.dom('[data-test="on"]').isChecked();
    assert.dom('[data-test="off"]').isNotChecked();
    assert.dom('[data-test="strict"]').isNotChecked('"1" is not 1');
    assert.dom('[data-test="strict"]').isDisabled();
    await click('[data-test="off"]');
    assert.false(state.value);
    assert.dom('[data-test="on"]').isNotChecked();
  });

  test('file-loader: the first file as text; an unreadable one changes nothing', async function (assert) {
    const state = new State();
    state.value = 'before';
    const update = (v) => (state.value = v);
    await render(<template><FileLoader @accept="application/x-pem-file" @update={{update}} /></template>);
    assert.dom('input[type=file]').hasAttribute('accept', 'application/x-pem-file');
    const pem = '-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n';
    await triggerEvent('input[type=file]', 'change', {
      files: [new File([pem], 'a.pem'), new File(['second'], 'b.pem')],
    });
    await waitUntil(() => state.value !== 'before');
    assert.strictEqual(state.value, pem);
    const unreadable = new File(['x'], 'bad.pem');
    unreadable.text = () => Promise.reject(new DOMException('gone', 'NotReadableError'));
    await triggerEvent('input[type=file]', 'change', { files: [unreadable] });
    await new Promise((r) => setTimeout(r, 20));
    assert.strictEqual(state.value, pem);
  });

  test('file-loader accepts any file by default', async function (assert) {
    await render(<template><FileLoader /></template>);
    assert.dom('input[type=file]').hasAttribute('accept', '.*');
  });

  test('partner-icon: the role classes', async function (assert) {
    const cases = [
      [false, false, ''],
      [true, false, 'pmicon-client'],
      [false, true, 'pmicon-server'],
      [true, true, 'pmicon-clientserver'],
    ];
    for (const [c, s, expected] of cases) {
      assert.strictEqual(partnerIconClass(c, s), expected, `${c} ${s}`);
    }
    await render(<template><span id="a"><PartnerIcon @isClient={{true}} @isServer={{true}} /></span><span id="b"><PartnerIcon @isClient={{false}} @isServer={{false}} /></span></template>);
    assert.dom('#a i').hasClass('pmicon').hasClass('pmicon-clientserver');
    assert.dom('#b i').doesNotExist();
  });

  test('nl2br: markup as text, one line per line of the input', async function (assert) {
    assert.deepEqual(nl2brLines('a\r\nb\rc\nd'), ['a', 'b', 'c', 'd']);
    assert.deepEqual(nl2brLines(null), []);
    assert.deepEqual(nl2brLines(''), []);
    assert.throws(() => nl2brLines('a', 'b'), /^Error: Use one argument, value\. got 2$/);
    const text = '<script>alert(1)</script>\n<b>bold</b>\r\nend';
    await render(<template><p id="t"><Nl2br @value={{text}} /></p><p id="e"><Nl2br @value={{null}} /></p></template>);
    const para = document.querySelector('#t');
    assert.strictEqual(para.querySelectorAll('br').length, 2);
    assert.strictEqual(para.querySelectorAll('script, b').length, 0);
    assert.strictEqual(para.innerText, '<script>alert(1)</script>\n<b>bold</b>\nend');
    assert.strictEqual(document.querySelector('#e').textContent.trim(), '');
    assert.strictEqual(document.querySelector('#e').children.length, 0);
  });
});
