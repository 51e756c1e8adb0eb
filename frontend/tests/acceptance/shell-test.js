import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, settled } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

const LOCALES = [
  { id: 'en-us', name: 'American English' },
  { id: 'fr-fr', name: 'français' },
];

// The client as the start page boots it, for a user holding `rights` (null:
// anonymous), against a stand-in server.
function boot(hooks) {
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
    this.server = new FakeServer();
    this.server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: [] } });
    this.server.on('GET', /^\/api\//, { body: {} });
    // The lists the administration screens read.
    for (const [path, body] of [
      ['/api/users', { users: [] }],
      ['/api/ldaps', { ldaps: [{ id: 0, name: 'Internal DB', address: 'localhost', port: 5432 }] }],
      ['/api/groups', { groups: [] }],
      ['/api/traces', { traces: [], meta: { total: 0 } }],
    ]) {
      this.server.on('GET', path, { body });
    }
    this.as = (rights, extra = {}) => {
      window.PMData = {
        currentUser: rights === null ? 0 : 7,
        defaultLocale: 'en-us',
        locales: LOCALES,
        versions: { num: '1.2.3', date: '2026-12-26', commit: 'abc' },
      };
      if (rights !== null) this.server.on('GET', '/api/users/7', userAnswer({ rights, ...extra }));
    };
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });
}

// A guard that refuses replaces the visit's transition: the test helper may
// report that as TransitionAborted although the page moved on.
async function visitGuarded(url) {
  try {
    await visit(url);
  } catch (e) {
    if (e.message !== 'TransitionAborted') throw e;
    await settled();
  }
}

const tiles = () => [...document.querySelectorAll('[data-test-tile]')].map((e) => e.dataset.testTile);
const sections = () => [...document.querySelectorAll('[data-test-home-section]')].map((e) => e.dataset.testHomeSection);
const menu = () => [...document.querySelectorAll('[data-test-menu-entry]')].map((e) => e.dataset.testMenuEntry);

module('Acceptance | shell', function (hooks) {
  setupApplicationTest(hooks);
  boot(hooks);

  test('anonymous: any address shows the login page in the default language', async function (assert) {
    this.as(null);
    await visit('/infra/sites');
    assert.strictEqual(currentURL(), '/login');
    assert.dom('[data-test-login-input]').hasAttribute('placeholder', 'Username');
    assert.dom('[data-test-login-input]').isFocused();
    assert.dom('[data-test-heading]').doesNotExist('the login page has no heading');
    assert.deepEqual(menu(), []);
    assert.dom('[data-test-about-link]').exists();
    assert.dom('[data-test-user-menu]').doesNotExist();
  });

  test('login: a failure keeps the inputs and shows the error; success goes home', async function (assert) {
    this.as(null);
    let answer = { status: 401, raw: 'Unauthorized' };
    const seen = [];
    this.server.on('POST', '/ajax/authenticate', () => {
      seen.push(document.querySelector('[data-test-login-form]').classList.contains('has-error'));
      return answer;
    });
    this.server.on('GET', '/api/users/7', userAnswer({ rights: [['view', 'site']], language: 'fr-fr' }));
    await visit('/login');
    await fillIn('[data-test-login-input]', 'operator1');
    await fillIn('[data-test-password-input]', 'wrong');
    await click('[data-test-login-submit]');
    assert.dom('[data-test-login-error]').hasText('Login error');
    assert.dom('[data-test-login-form]').hasClass('has-error');
    assert.dom('[data-test-login-input]').hasValue('operator1');
    assert.dom('[data-test-password-input]').hasValue('wrong');
    answer = { body: { uid: 7 } };
    await click('[data-test-login-submit]');
    assert.deepEqual(seen, [false, false], 'the error style is cleared before each request');
    assert.strictEqual(currentURL(), '/');
    assert.dom('[data-test-heading]').hasText('Accueil', 'the user language');
    assert.dom('[data-test-user-toggle]').hasText('Connecté - operator1');
  });

  test('the rights table: redirects, menu entries, sections and tiles', async function (assert) {
    const cases = [
      { rights: [['view', 'route']], visit: '/infra', url: '/infra/links' },
      { rights: [['audit', 'administration']], visit: '/admin', url: '/admin/audit' },
      { rights: [['access', 'administration']], visit: '/admin', url: '/admin/users' },
      { rights: [['view', 'flow'], ['edit', 'flow']], visit: '/infra', url: '/forbidden', menu: ['infra'] },
      { rights: [['delete', 'site']], visit: '/', url: '/', menu: ['infra'], sections: ['infra.title'], tiles: [] },
      { rights: [], visit: '/', url: '/', menu: [], sections: [], tiles: [] },
      {
        rights: [['access', 'monitoring']],
        visit: '/',
        url: '/',
        menu: ['monitoring'],
        sections: ['monitoring.title'],
        tiles: ['monitoring.status', 'monitoring.history', 'monitoring.transfers'],
      },
      { rights: [['view', 'site']], visit: '/infra/sites/4/edit', url: '/forbidden' },
      { rights: [['view', 'site']], visit: '/monitoring/history', url: '/forbidden' },
      { rights: [['access', 'monitoring']], visit: '/monitoring', url: '/monitoring/status' },
      { rights: [['install', 'installer']], visit: '/', url: '/', menu: ['install-conf'], sections: [] },
      { rights: [['view', 'site']], visit: '/no/such/address', url: '/' },
    ];
    for (const c of cases) {
      this.as(c.rights);
      const cu = this.owner.lookup('service:current-user');
      cu.reset();
      await cu.reload();
      await visitGuarded(c.visit);
      const what = `${JSON.stringify(c.rights)} ${c.visit}`;
      assert.strictEqual(currentURL(), c.url, what);
      const expected = { menu: null, sections: null, tiles: null, ...c };
      assert.deepEqual(c.menu ? menu() : null, expected.menu, `${what}: menu`);
      assert.deepEqual(c.sections ? sections() : null, expected.sections, `${what}: sections`);
      assert.deepEqual(c.tiles ? tiles() : null, expected.tiles, `${what}: tiles`);
      assert.dom('[data-test-user-menu]').exists(`${what}: the dropdown`);
    }
  });

  test('the home page of an administrator and its tiles', async function (assert) {
    this.as([['access', 'administration'], ['audit', 'administration'], ['view', 'site'], ['access', 'reporting']]);
    await visit('/');
    assert.deepEqual(sections(), ['infra.title', 'reports.title', 'admin.title']);
    assert.deepEqual(tiles(), [
      'infra.sites',
      'reports.main',
      'admin.users',
      'admin.groups',
      'admin.audit',
      'admin.templates',
      'admin.flow_params',
    ]);
    assert.dom('[data-test-heading]').hasText('Home');
  });

  test('a stored language that is no locale gives the default one', async function (assert) {
    this.as([['view', 'site']], { language: 'de' });
    await visit('/');
    assert.dom('[data-test-heading]').hasText('Home');
    assert.dom('[data-test-user-toggle]').hasText('Logged as operator1');
  });

  test('record failures: 401 shows login and forgets the user, 403 the refusal page, 404 a toast', async function (assert) {
    this.as([['view', 'site'], ['edit', 'site']]);
    await visit('/');
    const store = this.owner.lookup('service:store');
    const cu = this.owner.lookup('service:current-user');

    this.server.on('GET', '/api/sites/999', { status: 404, raw: 'not found' });
    await store.findRecord('site', '999').catch(() => {});
    await settled();
    assert.strictEqual(currentURL(), '/', 'the screen stays');
    assert.dom('[data-test-toast="danger"]').includesText("La ressource demandée n'a pas été trouvée sur le serveur.");

    this.server.on('GET', '/api/sites/5', { status: 403, raw: 'no' });
    await store.findRecord('site', '5').catch(() => {});
    await settled();
    assert.strictEqual(currentURL(), '/forbidden');
    assert.dom('[data-test-forbidden] h2').hasText('403 Forbidden - Access refused');

    this.server.on('GET', '/api/sites/6', { status: 401, raw: 'expired' });
    await store.findRecord('site', '6').catch(() => {});
    await settled();
    assert.strictEqual(currentURL(), '/login');
    assert.true(cu.isAnonymous);
  });

  test('the frame: heading by title, "Default title", the about box, logout at once', async function (assert) {
    this.as([['view', 'site'], ['view', 'flow'], ['access', 'reporting']]);
    let answerLogout;
    this.server.on('POST', '/ajax/logout', () => new Promise((r) => (answerLogout = r)));
    await visit('/forbidden');
    assert.dom('[data-test-heading]').doesNotExist();
    await visit('/reports');
    assert.dom('[data-test-heading]').hasText('Default title', 'a screen without title');
    assert.dom('[data-test-sidebar] [data-test-sidebar-entry]').exists({ count: 1 });
    await click('[data-test-about-link]');
    assert.dom('[data-test-about-version]').hasText('1.2.3');
    assert.dom('[data-test-about-revision]').hasText('abc');
    assert.dom('.modal-title').hasText('Plovo Manager');
    await click('[data-test-modal-button]');
    assert.dom('[data-test-about]').doesNotExist('closed and removed');
    click('[data-test-logout]');
    await new Promise((r) => setTimeout(r, 50));
    assert.strictEqual(currentURL(), '/login', 'without waiting for the server');
    assert.true(this.owner.lookup('service:current-user').isAnonymous);
    answerLogout({ status: 200, body: {} });
    await settled();
  });

  test('confirm: default body, labels, answer', async function (assert) {
    this.as([['view', 'site']]);
    await visit('/');
    const modal = this.owner.lookup('service:modal');
    const answer = modal.confirm({});
    await settled();
    assert.dom('.modal-title').hasText('Confirmation required!');
    assert.dom('[data-test-default-confirm]').hasText('Are you sure you would like to perform this action?');
    assert.deepEqual(
      [...document.querySelectorAll('[data-test-modal-button]')].map((b) => b.textContent.trim()),
      ['Confirm', 'Cancel'],
    );
    await click('[data-test-modal-button]');
    assert.true(await answer);
    const second = modal.confirm({ confirmLabel: 'Oui', cancelLabel: 'Non' });
    await settled();
    await click(document.querySelectorAll('[data-test-modal-button]')[1]);
    assert.false(await second);
  });

  test('own account: mismatching passwords block the submit; saving French switches the texts', async function (assert) {
    this.as([['view', 'site']]);
    let put;
    this.server.on('PUT', '/api/users/7', (req) => {
      put = JSON.parse(req.body).user;
      return { status: 204 };
    });
    await visit('/');
    await visit('/me');
    assert.dom('[data-test-heading]').hasText('My Account');
    assert.dom('#field_firstname').hasValue('Op');
    await fillIn('[data-test-new-password]', 'abc');
    await fillIn('[data-test-confirmation]', 'abd');
    document.querySelector('[data-test-confirmation]').dispatchEvent(new KeyboardEvent('keyup'));
    assert.false(document.querySelector('[data-test-confirmation]').checkValidity());
    assert.strictEqual(document.querySelector('[data-test-confirmation]').validationMessage, 'Passwords must match');
    await fillIn('[data-test-new-password]', '');
    document.querySelector('[data-test-new-password]').dispatchEvent(new KeyboardEvent('keyup'));
    assert.true(document.querySelector('[data-test-confirmation]').checkValidity(), 'an empty new password removes the mark');
    await fillIn('[data-test-new-password]', 'abd');
    document.querySelector('[data-test-new-password]').dispatchEvent(new KeyboardEvent('keyup'));
    await fillIn('#field_language', '1');
    await click('[data-test-me-save]');
    assert.strictEqual(put.passwordGen, 'abd');
    assert.strictEqual(put.language, 'fr-fr');
    assert.dom('[data-test-toast="success"]').includesText('Your profile has been updated');
    assert.dom('[data-test-me-save]').hasText('Enregistrer', 'every text follows the language');
    assert.dom('[data-test-heading]').hasText('My Account', 'the heading already shown keeps its text');
    await visit('/');
    await visit('/me');
    assert.dom('[data-test-new-password]').hasValue('', 'leaving empties the passwords');
  });

  test('own account of an LDAP user: static names, no password section; leaving undoes edits', async function (assert) {
    this.as([['view', 'site']], { source: 3 });
    await visit('/me');
    assert.dom('[data-test-static="firstname"]').hasText('Op');
    assert.dom('[data-test-password-reset]').doesNotExist();
    const user = this.owner.lookup('service:current-user').model;
    user.firstname = 'Changed';
    await visit('/');
    assert.strictEqual(user.firstname, 'Op');
  });

  test('the deployment console shows no start button without (install, installer)', async function (assert) {
    this.as([['view', 'site']]);
    await visit('/install-conf');
    assert.dom('[data-test-console-back]').exists();
    assert.dom('[data-test-console-start]').doesNotExist();
    this.as([['install', 'installer']]);
    this.owner.lookup('service:current-user').reset();
  });
});
