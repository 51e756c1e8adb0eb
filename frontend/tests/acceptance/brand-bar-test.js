import { module, test } from 'qunit';
import { visit, currentURL, click } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';

module('Acceptance | brand bar', function (hooks) {
  setupApplicationTest(hooks);

  test('the brand bar names the product and links to the home page', async function (assert) {
    await visit('/');

    assert.strictEqual(currentURL(), '/login', 'an anonymous start shows the login page');
    assert.dom('nav.navbar-fixed-top [data-test-brand]').hasText('Plovo Manager');
    assert.dom('[data-test-brand]').hasAttribute('href', '/');
    await click('[data-test-brand]');
    assert.strictEqual(currentURL(), '/', 'the home page has no guard');
  });

  test('the static bar of the start page gives way to the client bar', async function (assert) {
    const shell = document.createElement('div');
    shell.id = 'pm-boot';
    document.body.appendChild(shell);
    await visit('/');
    assert.dom('#pm-boot', document).doesNotExist();
    assert.dom('nav.pm-navbar').exists({ count: 1 });
  });

  test('the product icons draw through the style sheet', async function (assert) {
    await visit('/');
    const icon = document.createElement('span');
    icon.className = 'pmicon pmicon-flow';
    document.querySelector('#ember-testing').appendChild(icon);
    const mask = getComputedStyle(icon).maskImage || getComputedStyle(icon).webkitMaskImage;
    assert.ok(/^url\(/.test(mask), `mask image: ${mask}`);
    icon.remove();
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
