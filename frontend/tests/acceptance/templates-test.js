import { module, test } from 'qunit';
import { visit, click, fillIn } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

const RULE = {
  name: 'r_{{flow.name}}',
  mode: 'sendthrough+md5',
  when: 'default',
  tasks: { sender: { pre: [{ type: 'COPY', path: '/x', delay: 0, when: '' }], post: [], error: [] }, receiver: { pre: [], post: [], error: [] } },
};

const toasts = (level) => [...document.querySelectorAll(`[data-test-toast="${level}"]`)].map((e) => e.textContent.trim());
const rowNames = () => [...document.querySelectorAll('[data-test-template-row]')].map((e) => e.dataset.testTemplateRow);

module('Acceptance | template list', function (hooks) {
  setupApplicationTest(hooks);
  let saved;
  hooks.beforeEach(function () {
    saved = window.PMData;
    this.server = new FakeServer();
    this.server.on('GET', '/ajax/templates/tasks-list', { body: { tasksList: ['COPY', 'EXEC'] } });
    this.server.on('GET', /^\/api\//, { body: {} });
    const names = ['beta', 'Alpha', 'gamma'];
    for (let i = 0; i < 16; i++) names.push(`t${String(i).padStart(2, '0')}`);
    this.templates = names.map((name, i) => ({ id: i + 1, name, rules: i === 0 ? [RULE] : [] }));
    this.server.on('GET', '/api/templates', () => ({ body: { templates: this.templates, meta: { total: this.templates.length } } }));
    this.as = (rights) => {
      this.server.on('GET', '/api/users/7', userAnswer({ rights }));
      window.PMData = {
        currentUser: 7,
        defaultLocale: 'en-us',
        locales: [{ id: 'en-us', name: 'American English' }],
        versions: { num: '1.2.3', date: '2026-12-26', commit: 'abc' },
      };
    };
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });

  test('sorted by name, 15 a page, filtered on the name, buttons by right', async function (assert) {
    this.as([['access', 'administration']]);
    await visit('/admin/templates');
    assert.dom('[data-test-heading]').hasText('Templates');
    assert.strictEqual(rowNames().length, 15);
    assert.deepEqual(rowNames().slice(0, 3), ['Alpha', 'beta', 'gamma']);
    assert.dom('[data-test-add]').exists();
    assert.dom('[data-test-template-row="beta"] [data-test-regenerate]').hasAttribute('title', 'Regenerate the flows');
    assert.dom('[data-test-template-row="beta"] [data-test-duplicate]').hasAttribute('title', 'Duplicate');
    assert.dom('[data-test-template-row="beta"] [data-test-edit]').hasAttribute('href', '/admin/templates/1/edit');
    assert.dom('[data-test-filter]').hasAttribute('placeholder', 'Name');
    await fillIn('[data-test-filter]', 'ET');
    assert.deepEqual(rowNames(), ['beta']);
    await fillIn('[data-test-filter]', 'nothing');
    assert.dom('[data-test-no-results]').hasText('No results...');
    await click('[data-test-filter-clear]');
    await click('th');
    assert.deepEqual(rowNames().slice(0, 2), ['t15', 't14'], 'the name column turns round');
  });

  test('without the right: the list, no buttons', async function (assert) {
    this.as([['audit', 'administration']]);
    await visit('/admin/templates');
    assert.strictEqual(rowNames().length, 15);
    assert.dom('[data-test-add]').doesNotExist();
    assert.dom('[data-test-regenerate], [data-test-duplicate], [data-test-edit]').doesNotExist();
  });

  test('regenerating and duplicating tell how it went; a copy joins the list', async function (assert) {
    this.as([['access', 'administration']]);
    let regen = { status: 204 };
    this.server.on('PUT', /^\/api\/templates\/\d+\/regenFlows$/, () => regen);
    let clone = (r) => ({ status: 201, body: { template: { ...JSON.parse(r.body).template, id: 99 } } });
    this.server.on('POST', '/api/templates', (r) => clone(r));
    await visit('/admin/templates');
    await click('[data-test-template-row="beta"] [data-test-regenerate]');
    assert.strictEqual(this.server.requests.filter((r) => r.path === '/api/templates/1/regenFlows' && r.method === 'PUT').length, 1);
    assert.true(toasts('success').some((m) => m.includes('The flows have been regenerated')), 'The flows have been regenerated');
    regen = { status: 412, raw: 'the template cannot make its rules' };
    await click('[data-test-template-row="beta"] [data-test-regenerate]');
    assert.true(toasts('danger').some((m) => m.includes('The rules could not be updated. Please check the template.')), 'The rules could not be updated. Please check the template.');

    await click('[data-test-template-row="beta"] [data-test-duplicate]');
    const posts = this.server.requestsTo('POST', '/api/templates');
    assert.strictEqual(posts.length, 1);
    assert.deepEqual(JSON.parse(posts[0].body), { template: { name: 'beta_clone', rules: [RULE] } });
    assert.true(toasts('success').some((m) => m.includes('A new template based on beta has been created')), 'A new template based on beta has been created');
    assert.deepEqual(rowNames().slice(0, 4), ['Alpha', 'beta', 'beta_clone', 'gamma']);

    clone = () => ({ status: 500, body: { message: 'no' } });
    await click('[data-test-template-row="gamma"] [data-test-duplicate]');
    assert.true(toasts('danger').some((m) => m.includes('The new template could not be created')), 'The new template could not be created');
    assert.false(rowNames().includes('gamma_clone'));
  });
});
