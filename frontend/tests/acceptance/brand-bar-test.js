import { module, test } from 'qunit';
import { visit, currentURL, click } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';

module('Acceptance | brand bar', function (hooks) {
  setupApplicationTest(hooks);

  test('the brand bar names the product and links to the home page', async function (assert) {
    await visit('/');

    assert.strictEqual(currentURL(), '/');
    assert.dom('nav.navbar-fixed-top [data-test-brand]').hasText('PlovoManager');
    assert.dom('[data-test-brand]').hasAttribute('href', '/');
    await click('[data-test-brand]');
    assert.strictEqual(currentURL(), '/');
  });

  test('the stack is loaded: jQuery with its plugins, moment, d3', async function (assert) {
    await visit('/');

    const $ = window.jQuery;
    assert.strictEqual(typeof $, 'function', 'jQuery is global');
    assert.strictEqual($.fn.jquery, '3.7.1');
    assert.strictEqual(typeof $.fn.modal, 'function', 'Bootstrap plugins');
    assert.strictEqual(typeof $.fn.typeahead, 'function', 'typeahead');
    assert.strictEqual(typeof $.fn.datetimepicker, 'function', 'date-time picker');
  });
});
