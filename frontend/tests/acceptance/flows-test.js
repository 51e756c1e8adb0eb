import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, select, waitUntil, find, findAll, triggerEvent, triggerKeyEvent } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { userAnswer } from 'plovo-manager/tests/helpers/fake-server';
import { setupOperator } from 'plovo-manager/tests/helpers/monitoring';
import { jQuery } from 'plovo-manager/vendor/index';

const VIEW_EDIT = [
  ['view', 'flow'],
  ['edit', 'flow'],
];

function partner(id, extra = {}) {
  return {
    id,
    type: 'q37',
    hostid: `HOST${id}`,
    hostidssl: `HOST${id}-ssl`,
    ip: `10.0.0.${id}`,
    isClient: true,
    isServer: true,
    additionalData: {},
    site: 1,
    ...extra,
  };
}

function flow(id, extra = {}) {
  return {
    id,
    name: `flow${id}`,
    active: true,
    origin: 1,
    destinations: [2],
    template: 1,
    description: '',
    params: {},
    filewatcher: false,
    filewatcherParams: { tls: false, recursive: false, async: true, regex: '.*' },
    ...extra,
  };
}

const TEMPLATES = [
  { id: 1, name: 'default', rules: [] },
  { id: 2, name: 'another', rules: [] },
];

const bodyOf = (request) => JSON.parse(request.body);
const texts = (selector) => findAll(selector).map((e) => e.textContent.trim());
const names = () => texts('[data-test-cell="name"]');
// Whether a toast of that level holds the text.
const toasted = (level, text) => texts(`[data-test-toast="${level}"]`).some((t) => t.includes(text));

// The console's flow, partner, template and parameter endpoints over
// tables of records. The partner search (typeahead) goes through jQuery's
// ajax, which is answered from the same tables.
class Network {
  constructor(server, { partners = [], flows = [], flowParams = [] } = {}) {
    this.partners = partners;
    this.flows = flows;
    this.flowParams = flowParams;
    this.saveAnswer = null;
    this.searches = [];
    server.on('GET', '/api/flows', () => ({ body: { flows: this.flows, partners: this.partners, templates: TEMPLATES, meta: { total: this.flows.length } } }));
    server.on('GET', /^\/api\/flows\/\d+$/, (r) => {
      const row = this.flows.find((f) => String(f.id) === r.path.split('/').pop());
      return row ? { body: { flow: row } } : { status: 404, body: {} };
    });
    server.on('POST', '/api/flows', (r) => {
      if (this.saveAnswer) return this.saveAnswer;
      const row = { ...bodyOf(r).flow, id: 50 };
      this.flows.push(row);
      return { status: 201, body: { flow: row } };
    });
    server.on('PUT', /^\/api\/flows\/\d+$/, () => this.saveAnswer ?? { status: 204 });
    server.on('GET', /^\/api\/partners\/\d+$/, (r) => {
      const row = this.partners.find((p) => String(p.id) === r.path.split('/').pop());
      return row ? { body: { partner: row } } : { status: 404, body: {} };
    });
    server.on('GET', '/api/templates', { body: { templates: TEMPLATES } });
    server.on('GET', /^\/api\/templates\/\d+$/, (r) => ({ body: { template: TEMPLATES.find((t) => String(t.id) === r.path.split('/').pop()) } }));
    server.on('GET', '/api/flow_params', () => ({ body: { flowParams: this.flowParams } }));
    this.realAjax = jQuery.ajax;
    jQuery.ajax = (settings) => {
      this.searches.push(settings.url);
      const d = jQuery.Deferred();
      const q = new URL(settings.url, window.location.origin).searchParams.get('hostid').toLowerCase();
      const found = this.partners.filter((p) => p.hostid.toLowerCase().includes(q));
      setTimeout(() => d.resolve({ partners: found }), 5);
      return d.promise();
    };
  }

  shutdown() {
    jQuery.ajax = this.realAjax;
  }
}

// Types into a partner search and chooses the suggestion holding `label`.
async function choosePartner(selector, typed, label) {
  const input = find(selector);
  input.focus();
  jQuery(input).typeahead('val', '');
  input.value = typed;
  await triggerEvent(input, 'input');
  await triggerKeyEvent(input, 'keyup', typed.charCodeAt(typed.length - 1));
  const menu = input.closest('.twitter-typeahead');
  const shown = () => [...menu.querySelectorAll('.tt-suggestion')].find((e) => e.textContent === label);
  await waitUntil(shown, { timeout: 3000 });
  const suggestion = shown();
  await click(suggestion);
}

function setup(hooks) {
  setupApplicationTest(hooks);
  setupOperator(hooks, VIEW_EDIT);
  hooks.afterEach(function () {
    this.net?.shutdown();
  });
}

// The user holds only (view, flow).
function viewOnly(server) {
  server.on('GET', '/api/users/7', userAnswer({ language: 'fr-fr', rights: [['view', 'flow']] }));
}

module('Acceptance | infra | flows', function (hooks) {
  setup(hooks);

  test('the list: seven columns, by name first, inactive rows highlighted, 15 a page', async function (assert) {
    const partners = [
      partner(1, { hostid: 'ORIG', additionalData: { appName: 'payroll' } }),
      partner(2, { hostid: 'ZED', additionalData: { appName: 'bank' } }),
      partner(3, { hostid: 'ALPHA' }),
    ];
    const flows = [
      flow(1, { name: 'b-flow', destinations: [2, 3], filewatcher: true, params: { hash_algo: 'SHA256' }, description: 'Long <b>text</b>' }),
      flow(2, { name: 'a-flow', active: false, template: 2, origin: 3 }),
      ...Array.from({ length: 14 }, (_, i) => flow(10 + i, { name: `z${String(i).padStart(2, '0')}` })),
    ];
    this.net = new Network(this.server, { partners, flows });
    await visit('/infra/flows');
    assert.dom('[data-test-heading]').hasText('Flux');
    assert.deepEqual(texts('th'), ['Nom', 'FW', 'Origine', 'Destinations', 'Modèle de flux', 'Empreinte', 'Description', '']);
    assert.deepEqual(names().slice(0, 3), ['a-flow', 'b-flow', 'z00']);
    assert.dom('[data-test-flow-row]').exists({ count: 15 });
    const row = '[data-test-flow-row="1"]';
    assert.deepEqual(
      ['filewatcher', 'origin', 'destinations', 'template', 'hash', 'description'].map((c) => find(`${row} [data-test-cell="${c}"]`).textContent.trim()),
      ['', 'ORIG (payroll)', 'ALPHA, ZED (bank)', 'default', 'SHA256', 'Long <b>text</b>'],
    );
    assert.dom(`${row} [data-test-fw-check]`).exists();
    assert.dom(`${row} [data-test-cell="description"]`).hasAttribute('title', 'Long <b>text</b>');
    assert.dom('[data-test-flow-row="2"]').hasClass('active', 'an inactive flow is highlighted');
    assert.dom(row).doesNotHaveClass('active');
    assert.dom('[data-test-flow-row="2"] [data-test-switch]').hasAttribute('title', 'Activer');
    assert.dom(`${row} [data-test-switch]`).hasAttribute('title', 'Désactiver');
    assert.dom(`${row} [data-test-switch] .glyphicon-ok`).exists();
    assert.dom('[data-test-flow-row="2"] [data-test-switch] .glyphicon-remove').exists();
    assert.dom('[data-test-flow-row="2"] [data-test-cell="template"]').hasText('another');


    await click('[data-test-sort-header="originHostid"]');
    assert.strictEqual(names()[0], 'a-flow', 'by origin host id: ALPHA first');
    await click('[data-test-sort-header="originHostid"]');
    assert.notOk(names().includes('a-flow'), 'descending: ALPHA last, on page 2');
    await click('[data-test-sort-header="hash"]');
    assert.strictEqual(names()[0], 'b-flow', 'by hash, still descending: the only hash first');
    await click('[data-test-page-next]');
    assert.dom('[data-test-flow-row]').exists({ count: 1 }, 'the 16th flow on page 2');
  });

  test('a failed read shows its notification and an empty list', async function (assert) {
    this.server.on('GET', '/api/flows', { status: 500, raw: 'boom' });
    await visit('/infra/flows');
    assert.dom('[data-test-no-results]').exists();
    assert.ok(toasted('danger', "Une erreur s'est produite sur le serveur."));
  });

  test('the filter searches six properties and nothing else', async function (assert) {
    const partners = [partner(1, { hostid: 'ORIGIN1', hostidssl: 'secret-ssl' }), partner(2, { hostid: 'DEST2' }), partner(3, { hostid: 'DEST3' })];
    const flows = [
      flow(1, { name: 'alpha', description: 'monthly payroll' }),
      flow(2, { name: 'beta', origin: 3, destinations: [2], template: 2 }),
      flow(3, { name: 'gamma', origin: 2, destinations: [3], params: { hash_algo: 'MD5', other: 'hidden' } }),
    ];
    this.net = new Network(this.server, { partners, flows });
    await visit('/infra/flows');
    const cases = [
      ['ALP', ['alpha']],
      ['origin1', ['alpha']],
      ['dest3', ['beta', 'gamma']],
      ['anoth', ['beta']],
      ['PAYROLL', ['alpha']],
      ['md5', ['gamma']],
      ['hidden', []],
      ['secret', []],
    ];
    for (const [typed, expected] of cases) {
      await fillIn('[data-test-filter]', typed);
      assert.deepEqual(names(), expected, `"${typed}"`);
    }
    assert.dom('[data-test-no-results]').hasText('Aucun résultat...');
  });

  test('without (edit, flow): no Ajouter, no edit, the switch all the same', async function (assert) {
    viewOnly(this.server);
    this.net = new Network(this.server, { partners: [partner(1), partner(2)], flows: [flow(1)] });
    await visit('/infra/flows');
    assert.dom('[data-test-add]').doesNotExist();
    assert.dom('[data-test-edit]').doesNotExist();
    assert.dom('[data-test-switch]').exists();
    assert.dom('[data-test-details]').exists();
  });

  test('the switch: PUT with active inverted and its toast; a refusal restores the row', async function (assert) {
    this.net = new Network(this.server, { partners: [partner(1), partner(2)], flows: [flow(1), flow(2, { active: false })] });
    await visit('/infra/flows');
    const refused = "La propriété n'a pas pu être modifiée, veuillez vérifier les routes";
    const noRoute = { status: 400, body: { errors: [{ detail: 'Aucune route', source: { pointer: 'data/attributes/destination_2' } }] } };
    const noRule = { status: 412, raw: 'Template Execution error: No rule match', type: 'text/plain' };
    // Each step starts from the states the steps before it left.
    const steps = [
      { id: 1, answer: null, sent: false, after: false, shown: [['success', 'Le flux a été correctement désactivé']] },
      { id: 2, answer: null, sent: true, after: true, shown: [['success', 'Le flux a été correctement activé']] },
      { id: 1, answer: noRoute, sent: true, after: false, shown: [['danger', refused]] },
      { id: 2, answer: noRule, sent: false, after: true, shown: [['danger', 'Template Execution error: No rule match'], ['danger', refused]] },
    ];
    for (const step of steps) {
      this.net.saveAnswer = step.answer;
      const before = this.server.requestsTo('PUT', `/api/flows/${step.id}`).length;
      await click(`[data-test-flow-row="${step.id}"] [data-test-switch]`);
      const puts = this.server.requestsTo('PUT', `/api/flows/${step.id}`);
      assert.strictEqual(puts.length, before + 1, `flow ${step.id}: one PUT`);
      assert.deepEqual({ active: bodyOf(puts.at(-1)).flow.active }, { active: step.sent }, 'active inverted in the body');
      const row = `[data-test-flow-row="${step.id}"]`;
      if (step.after) assert.dom(row).doesNotHaveClass('active', 'the row follows the outcome');
      else assert.dom(row).hasClass('active', 'the row follows the outcome');
      assert.dom(`${row} [data-test-switch]`).hasAttribute('title', step.after ? 'Désactiver' : 'Activer');
      for (const [level, text] of step.shown) assert.ok(toasted(level, text), `toast ${text}`);
    }
    assert.false(this.owner.lookup('service:store').peekRecord('flow', '1').hasDirtyAttributes, 'restored');
  });
});

const PARTNERS = [
  partner(1, { hostid: 'SRV1', additionalData: { appName: 'pay', env: 'prod' } }),
  partner(2, { hostid: 'CLI2', isServer: false }),
  partner(3, { hostid: 'GWF3', type: 'gwftp', isClient: false }),
  partner(4, { hostid: 'DST4', additionalData: { appName: 'bank', env: 'qa' } }),
  partner(5, { hostid: 'DST5' }),
];

const PARAMS = [
  { id: 1, name: 'hash_algo', label: 'Hash', type: 'choice', values: ['MD5', 'SHA256'], defaultValue: 'SHA256', enabled: true, mandatory: true, order: 2 },
  { id: 2, name: 'retries', label: 'Essais', type: 'number', defaultValue: '', enabled: true, mandatory: false, order: 1 },
  { id: 3, name: 'off', label: 'Off', type: 'text', defaultValue: 'x', enabled: false, mandatory: false, order: 0 },
];

module('Acceptance | infra | flow form', function (hooks) {
  setup(hooks);

  test('a new flow: lists read on entry, the defaults sent without opening the tab, then the list', async function (assert) {
    this.net = new Network(this.server, { partners: PARTNERS, flowParams: PARAMS });
    await visit('/infra/flows/new');
    assert.dom('[data-test-heading]').hasText('Nouveau flux');
    assert.strictEqual(this.server.requestsTo('GET', '/api/templates').length, 1);
    assert.strictEqual(this.server.requestsTo('GET', '/api/flow_params').length, 1);
    assert.dom('[data-test-tab="general"]').hasText('Général');
    assert.dom('[data-test-pane="general"]').hasClass('active');
    assert.dom('[data-test-pane="parameters"]').doesNotHaveClass('active');
    assert.deepEqual(texts('#field_template option'), ['Choisissez un modèle', 'another', 'default'], 'templates by name');
    assert.deepEqual(
      findAll('[data-test-pane="parameters"] [data-test-field]').map((e) => e.dataset.testField),
      ['params_retries', 'params_hash_algo'],
      'enabled parameters in order',
    );

    await fillIn('#field_name', 'payroll');
    await fillIn('#field_description', 'line 1\nline 2');
    await select('#field_template', String(findAll('#field_template option').findIndex((o) => o.textContent.trim() === 'default') - 1));
    await choosePartner('#field_origin', 'SRV', 'SRV1/ HOST1-ssl (pay)');
    assert.dom('#field_origin').hasValue('SRV1', 'the chosen origin shows its host id');
    await choosePartner('#field_destination', 'DST', 'DST4/ HOST4-ssl (bank)');
    await click('[data-test-save]');
    const posts = this.server.requestsTo('POST', '/api/flows');
    assert.strictEqual(posts.length, 1);
    assert.deepEqual(bodyOf(posts[0]).flow, {
      name: 'payroll',
      description: 'line 1\nline 2',
      active: true,
      filewatcher: false,
      filewatcherParams: { tls: false, recursive: false, async: true, regex: '.*' },
      params: { hash_algo: 'SHA256' },
      origin: 1,
      destinations: [4],
      template: 1,
    });
    assert.strictEqual(currentURL(), '/infra/flows');
  });

  test('partner searches: all three %QUERY replaced, suggestions as text, only a chosen one counts', async function (assert) {
    this.net = new Network(this.server, { partners: [...PARTNERS, partner(6, { hostid: 'X<b>6</b>' })] });
    await visit('/infra/flows/new');
    await choosePartner('#field_origin', 'x<', 'X<b>6</b>/ HOST6-ssl');
    const asked = new URL(this.net.searches.at(-1), window.location.origin);
    assert.deepEqual(
      [...asked.searchParams.entries()],
      [
        ['hostid', 'x<'],
        ['hostidssl', 'x<'],
        ["additional_data->>'appName'", 'x<'],
        ['clause', 'or'],
      ],
    );
    assert.ok(this.net.searches.at(-1).includes('hostid=x%3C&'), 'the typed text encoded');
    assert.notOk(this.net.searches.at(-1).includes('>'), 'the key encoded too');
    assert.ok(this.server.requestsTo('GET', '/api/partners/6').length >= 1, 'the chosen partner is read');
    assert.dom('.tt-menu b').doesNotExist('suggestions are text');

    // Typed text matching nothing and an emptied field keep the origin.
    const input = find('#field_origin');
    input.value = 'nothing';
    await triggerKeyEvent(input, 'keyup', 71);
    input.value = '';
    await triggerKeyEvent(input, 'keyup', 8);
    await click('[data-test-save]');
    assert.strictEqual(bodyOf(this.server.requestsTo('POST', '/api/flows')[0]).flow.origin, 6);
  });

  test('the file watcher follows the origin; its fields are off while it is, kept and sent', async function (assert) {
    this.net = new Network(this.server, { partners: PARTNERS });
    await visit('/infra/flows/new');
    await click('[data-test-tab="filewatcher"]');
    assert.dom('[data-test-pane="filewatcher"]').hasClass('active');
    assert.dom('#field_filewatcher').isDisabled('no origin yet');
    for (const name of ['directory', 'tls', 'recursive', 'async', 'regex']) {
      assert.dom(`#field_fwparams_${name}`).isDisabled(`${name} off with the file watcher`);
    }
    await click('[data-test-tab="general"]');
    await choosePartner('#field_origin', 'GWF', 'GWF3/ HOST3-ssl');
    await click('[data-test-tab="filewatcher"]');
    assert.dom('#field_filewatcher').isEnabled('a gateway can watch files');
    await click('#field_filewatcher');
    assert.dom('[data-test-fw-tab-icon]').hasAttribute('data-test-fw-tab-icon', 'on');
    assert.dom('#field_fwparams_directory').isEnabled();
    assert.dom('#field_fwparams_directory').hasAttribute('required');
    await fillIn('#field_fwparams_directory', '/in');
    await click('#field_fwparams_tls');
    await fillIn('#field_fwparams_regex', '.*\\.csv');
    await click('#field_filewatcher');
    assert.dom('#field_fwparams_regex').isDisabled();
    assert.dom('#field_fwparams_regex').hasValue('.*\\.csv', 'kept while off');
    await click('#field_filewatcher');

    await click('[data-test-tab="general"]');
    await choosePartner('#field_origin', 'CLI', 'CLI2/ HOST2-ssl');
    await click('[data-test-tab="filewatcher"]');
    assert.dom('#field_filewatcher').isDisabled('a Q37 client cannot');
    assert.dom('#field_filewatcher').isNotChecked('and its box is unchecked');
    assert.dom('[data-test-fw-tab-icon]').hasAttribute('data-test-fw-tab-icon', 'off');
    await click('[data-test-save]');
    const sent = bodyOf(this.server.requestsTo('POST', '/api/flows')[0]).flow;
    assert.false(sent.filewatcher);
    assert.deepEqual(sent.filewatcherParams, { tls: true, recursive: false, async: true, regex: '.*\\.csv', directory: '/in' });
  });

  test('destinations: one panel each, titled, removable; 400 messages where their keys say', async function (assert) {
    this.net = new Network(this.server, { partners: PARTNERS, flowParams: PARAMS });
    await visit('/infra/flows/new');
    await choosePartner('#field_destination', 'DST', 'DST4/ HOST4-ssl (bank)');
    await choosePartner('#field_destination', 'DST', 'DST5/ HOST5-ssl');
    await choosePartner('#field_destination', 'DST4', 'DST4/ HOST4-ssl (bank)');
    assert.deepEqual(texts('[data-test-destination-title]'), ['bank - DST4 (qa)', 'DST5'], 'one panel per partner');
    assert.dom('#field_destination').hasValue('', 'the search is emptied');
    await click('[data-test-remove-destination="5"]');
    assert.deepEqual(texts('[data-test-destination-title]'), ['bank - DST4 (qa)']);
    await choosePartner('#field_destination', 'DST5', 'DST5/ HOST5-ssl');

    const error = (key, detail) => ({ detail, source: { pointer: `data/attributes/${key}` } });
    this.net.saveAnswer = {
      status: 400,
      body: {
        errors: [
          error('name', 'Le nom ne peut pas être vide'),
          error('origin', "Veuillez choisir un partenaire d'origine"),
          error('destination_4', 'Aucune route ne peut être trouvée de 0 a 4'),
          error('params_retries', 'La valeur doit être numérique'),
          error('global', 'Tout va mal'),
        ],
      },
    };
    assert.dom('[data-test-form-alert]').doesNotExist();
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/infra/flows/new', 'the form stays');
    assert.dom('[data-test-form-alert]').hasText("Le formulaire comporte des erreurs. Veuillez les corriger et réessayer d'enregistrer.");
    assert.dom('[data-test-field="name"] [data-test-field-errors]').hasText('Le nom ne peut pas être vide');
    assert.dom('[data-test-field="origin"] [data-test-field-errors]').hasText("Veuillez choisir un partenaire d'origine");
    assert.dom('[data-test-destination="4"] .panel-body').hasText('Aucune route ne peut être trouvée de 0 a 4');
    assert.dom('[data-test-destination="5"] .panel-body').hasText('');
    assert.dom('[data-test-field="params_retries"] [data-test-field-errors]').hasText('La valeur doit être numérique');
    assert.dom('[data-test-global]').hasText('Tout va mal');

    this.net.saveAnswer = { status: 412, raw: 'Template Execution error: An error occured while generation rules: No rule match', type: 'text/plain' };
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/infra/flows/new');
    assert.ok(toasted('danger', 'Template Execution error: An error occured while generation rules: No rule match'), 'the server text in a toast');
  });

  test('Annuler on the first screen of the page leads to the list', async function (assert) {
    this.net = new Network(this.server, { partners: PARTNERS, flows: [flow(1)] });
    await visit('/infra/flows/new');
    await click('[data-test-cancel]');
    assert.strictEqual(currentURL(), '/infra/flows');
  });

  test('the chosen tab stays on the screen; leaving shows Général again and discards the new flow', async function (assert) {
    this.net = new Network(this.server, { partners: PARTNERS, flows: [flow(1)], flowParams: [] });
    await visit('/infra/flows/new');
    await click('[data-test-tab="parameters"]');
    assert.dom('[data-test-no-params]').hasText('Aucun paramètre défini');
    assert.dom('[data-test-params-warning]').hasText('Attention : Ces paramètres seront appliqués aux modèles de flux qui les utilisent.');
    await fillIn('#field_name', 'abandoned');
    await click('[data-test-tab="general"]');
    await click('[data-test-tab="parameters"]');
    assert.dom('[data-test-pane="parameters"]').hasClass('active');
    await visit('/infra/flows');
    assert.deepEqual(names(), ['flow1'], 'the unsaved flow is gone');
    await visit('/infra/flows/new');
    assert.dom('[data-test-pane="general"]').hasClass('active');
    assert.dom('#field_name').hasValue('');
    assert.strictEqual(this.server.requestsTo('GET', '/api/templates').length, 2, 'read on each entry');
  });

  test('editing: title, values shown, PUT; leaving restores the stored values', async function (assert) {
    const stored = flow(7, {
      name: 'stored',
      origin: 3,
      destinations: [4, 5],
      filewatcher: true,
      filewatcherParams: { directory: '/d', tls: false, recursive: true, async: false, regex: 'a' },
      params: { retries: '4' },
    });
    this.net = new Network(this.server, { partners: PARTNERS, flows: [stored], flowParams: PARAMS });
    await visit('/infra/flows/7/edit');
    assert.dom('[data-test-heading]').hasText('Édition du flux stored');
    assert.dom('#field_origin').hasValue('GWF3');
    assert.deepEqual(texts('[data-test-destination-title]'), ['bank - DST4 (qa)', 'DST5']);
    assert.dom('#field_params_retries').hasValue('4');
    assert.dom('#field_params_hash_algo option:checked').hasText('SHA256', 'the default of a missing value');
    await fillIn('#field_name', 'renamed');
    await fillIn('#field_params_retries', '9');
    await click('[data-test-tab="filewatcher"]');
    await click('#field_fwparams_tls');
    await click('[data-test-remove-destination="5"]');
    await visit('/infra/flows');
    const record = this.owner.lookup('service:store').peekRecord('flow', '7');
    assert.strictEqual(record.name, 'stored');
    assert.deepEqual(record.params, { retries: '4' });
    assert.false(record.filewatcherParams.tls);
    assert.deepEqual(record.hasMany('destinations').ids(), ['4', '5']);

    await visit('/infra/flows/7/edit');
    assert.dom('[data-test-pane="general"]').hasClass('active');
    await fillIn('#field_params_retries', '12');
    await click('[data-test-save]');
    const put = this.server.requestsTo('PUT', '/api/flows/7');
    assert.strictEqual(put.length, 1);
    assert.deepEqual(bodyOf(put[0]).flow.params, { retries: '12', hash_algo: 'SHA256' });
    assert.deepEqual(bodyOf(put[0]).flow.destinations, [4, 5]);
    assert.strictEqual(currentURL(), '/infra/flows');
  });

  test('another flow by address: the first one restored, the second shown and saved with its own values and defaults', async function (assert) {
    const first = flow(7, { name: 'first', params: { retries: '4', hash_algo: 'MD5' } });
    const second = flow(8, { name: 'second', origin: 3, destinations: [4], params: {}, filewatcher: true, filewatcherParams: { directory: '/in', tls: false, recursive: false, async: true, regex: '.*' } });
    this.net = new Network(this.server, { partners: PARTNERS, flows: [first, second], flowParams: PARAMS });
    await visit('/infra/flows/7/edit');
    await fillIn('#field_name', 'renamed');
    await fillIn('#field_params_retries', '9');
    await click('[data-test-tab="filewatcher"]');

    await visit('/infra/flows/8/edit');
    assert.dom('#field_name').hasValue('second');
    assert.dom('#field_origin').hasValue('GWF3');
    assert.dom('#field_params_hash_algo option:checked').hasText('SHA256', 'the default of its missing value');
    assert.dom('[data-test-pane="general"]').hasClass('active', 'the tab chosen on the first flow is gone');
    const store = this.owner.lookup('service:store');
    const restored = store.peekRecord('flow', '7');
    assert.strictEqual(restored.name, 'first');
    assert.deepEqual(restored.params, { retries: '4', hash_algo: 'MD5' });
    assert.false(restored.hasDirtyAttributes);

    await click('[data-test-tab="filewatcher"]');
    await click('#field_fwparams_tls');
    await click('[data-test-save]');
    const put = this.server.requestsTo('PUT', '/api/flows/8');
    assert.strictEqual(put.length, 1);
    assert.strictEqual(bodyOf(put[0]).flow.name, 'second');
    assert.deepEqual(bodyOf(put[0]).flow.params, { hash_algo: 'SHA256' });
    assert.true(bodyOf(put[0]).flow.filewatcherParams.tls);
    assert.strictEqual(this.server.requestsTo('PUT', '/api/flows/7').length, 0);
  });
});

module('Acceptance | infra | flow view', function (hooks) {
  setup(hooks);

  test('the view: both tabs, Retour, Éditer and the regeneration with its toasts', async function (assert) {
    const shown = flow(7, {
      name: 'shown',
      description: 'one\ntwo',
      destinations: [4, 5],
      filewatcher: true,
      filewatcherParams: { directory: '/watch', tls: true, recursive: false, async: true, regex: '.*' },
      params: { hash_algo: 'MD5', retries: '3' },
    });
    this.net = new Network(this.server, { partners: PARTNERS, flows: [shown], flowParams: PARAMS });
    await visit('/infra/flows/7');
    assert.dom('[data-test-heading]').hasText('Flux shown');
    assert.deepEqual(
      ['name', 'template', 'origin', 'destinations', 'directory', 'regex'].map((k) => find(`[data-test-value="${k}"]`).textContent.trim()),
      ['shown', 'default', 'SRV1', 'DST4, DST5', '/watch', '.*'],
    );
    assert.strictEqual(findAll('[data-test-value="description"] br').length, 1, 'line breaks kept');
    assert.dom('[data-test-value="tls"] [data-test-check]').hasAttribute('data-test-check', 'on');
    assert.dom('[data-test-value="recursive"] [data-test-check]').hasAttribute('data-test-check', 'off');
    await click('[data-test-tab="parameters"]');
    assert.deepEqual(texts('[data-test-pane="parameters"] dt'), ['Essais :', 'Hash :']);
    assert.deepEqual(texts('[data-test-pane="parameters"] dd'), ['3', 'MD5']);

    await click('[data-test-regenerate]');
    const put = this.server.requestsTo('PUT', '/api/flows/7');
    assert.strictEqual(put.length, 1);
    assert.strictEqual(bodyOf(put[0]).flow.name, 'shown', 'the flow unchanged');
    assert.ok(toasted('success', 'Les règles ont correctement été régénérées'));
    this.net.saveAnswer = { status: 412, raw: 'Template Execution error: No rule match', type: 'text/plain' };
    await click('[data-test-regenerate]');
    assert.ok(toasted('danger', 'Template Execution error: No rule match'));
    this.net.saveAnswer = { status: 400, body: { errors: [{ detail: 'Aucune route ne peut être trouvée de 1 a 4', source: { pointer: 'data/attributes/destination_4' } }] } };
    await click('[data-test-regenerate]');
    assert.ok(toasted('danger', 'Aucune route ne peut être trouvée de 1 a 4'), 'a refusal is told');
    assert.strictEqual(this.owner.lookup('service:store').peekRecord('flow', '7').errors.length, 0, 'and forgotten');

    await click('[data-test-edit]');
    assert.strictEqual(currentURL(), '/infra/flows/7/edit');
    await visit('/infra/flows/7');
    await click('[data-test-back]');
    assert.strictEqual(currentURL(), '/infra/flows');
  });

  test('without parameters, and without (edit, flow): no edit nor regeneration', async function (assert) {
    viewOnly(this.server);
    this.net = new Network(this.server, { partners: PARTNERS, flows: [flow(7, { filewatcher: false })], flowParams: [] });
    await visit('/infra/flows/7');
    assert.dom('[data-test-edit]').doesNotExist();
    assert.dom('[data-test-regenerate]').doesNotExist();
    assert.dom('[data-test-value="directory"]').doesNotExist('the watcher details only when it is on');
    assert.dom('[data-test-no-params]').hasText('Aucun paramètre additionel défini.');
  });
});
