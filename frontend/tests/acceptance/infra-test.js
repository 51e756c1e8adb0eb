import { module, test } from 'qunit';
import { visit, currentURL, click, fillIn, select, settled, waitUntil, find, findAll } from '@ember/test-helpers';
import { setupApplicationTest } from 'plovo-manager/tests/helpers';
import { FakeServer, userAnswer } from 'plovo-manager/tests/helpers/fake-server';

const ALL = ['site', 'route', 'partner', 'flow'].flatMap((t) => [
  ['view', t],
  ['edit', t],
  ['delete', t],
]);

function partner(id, extra = {}) {
  return {
    id,
    type: 'q37',
    hostid: `HOST${id}`,
    hostidssl: `HOST${id}-ssl`,
    ip: `10.0.0.${id}`,
    isClient: false,
    isServer: true,
    additionalData: {},
    autosync: false,
    isExternal: false,
    site: 1,
    description: '',
    ...extra,
  };
}

function site(id, extra = {}) {
  return {
    id,
    name: `site${id}`,
    description: '',
    intPtp: true,
    extPtp: true,
    hasHTTPProxy: false,
    HTTPProxy: '',
    autosync: false,
    intGateway: null,
    extGateway: null,
    ccRelay: null,
    ...extra,
  };
}

const bodyOf = (request) => JSON.parse(request.body);
const texts = (selector) => findAll(selector).map((e) => e.textContent.trim());

function setup(hooks, rights = ALL) {
  setupApplicationTest(hooks);
  let saved;
  hooks.beforeEach(function () {
    this.server = new FakeServer();
    saved = window.PMData;
    window.PMData = {
      currentUser: 7,
      defaultLocale: 'fr-fr',
      locales: [
        { id: 'en-us', name: 'American English' },
        { id: 'fr-fr', name: 'français' },
      ],
      versions: { num: '1', date: 'd', commit: 'c' },
    };
    this.server.on('GET', '/api/users/7', userAnswer({ language: 'fr-fr', rights: this.rights ?? rights }));
  });
  hooks.afterEach(function () {
    this.server.shutdown();
    window.PMData = saved;
  });
}

module('Acceptance | infra | sites', function (hooks) {
  setup(hooks);

  test('the list: cells, sort by proxy URL, filter, 15 a page, no results', async function (assert) {
    const sites = [
      site(1, { name: 'Lyon', description: 'Main <b>site</b>', intPtp: false, intGateway: 5, extPtp: false, extGateway: 5, ccRelay: 5, hasHTTPProxy: true, HTTPProxy: 'https://b.example:80' }),
      site(2, { name: 'Annecy', hasHTTPProxy: true, HTTPProxy: 'https://a.example:80' }),
      site(3, { name: 'Brest', hasHTTPProxy: false, HTTPProxy: 'https://ignored:1' }),
      ...Array.from({ length: 14 }, (_, i) => site(10 + i, { name: `zz${String(i).padStart(2, '0')}` })),
    ];
    this.server.on('GET', '/api/sites', { body: { sites } });
    this.server.on('GET', '/api/partners/5', { body: { partner: partner(5, { hostid: 'GW5' }) } });
    await visit('/infra/sites');
    assert.strictEqual(currentURL(), '/infra/sites');
    assert.dom('[data-test-heading]').hasText('Sites');
    assert.deepEqual(texts('[data-test-cell="name"]').slice(0, 3), ['Annecy', 'Brest', 'Lyon'], 'by name first');
    assert.dom('[data-test-site-row]').exists({ count: 15 });
    assert.dom('[data-test-page-count]').hasText('2');
    const lyon = '[data-test-site-row="1"]';
    assert.dom(`${lyon} [data-test-cell="description"]`).hasText('Main <b>site</b>');
    assert.dom(`${lyon} [data-test-cell="int"]`).hasText('Via GW5');
    assert.dom(`${lyon} [data-test-cell="ext"]`).hasText('Via GW5');
    assert.dom(`${lyon} [data-test-cell="relay"]`).hasText('Via GW5');
    assert.dom('[data-test-site-row="2"] [data-test-cell="int"]').hasText('Point-à-point');
    assert.dom('[data-test-site-row="2"] [data-test-cell="ext"]').hasText('Accès direct');
    assert.dom('[data-test-site-row="2"] [data-test-cell="relay"]').hasText('Non défini');
    assert.dom('[data-test-site-row="3"] [data-test-cell="proxy"]').hasText('');

    await click('[data-test-sort-header="HTTPProxy"]');
    await click('[data-test-sort-header="HTTPProxy"]');
    assert.deepEqual(texts('[data-test-cell="name"]').slice(0, 2), ['Lyon', 'Annecy'], 'descending by proxy URL');

    await fillIn('[data-test-filter]', 'zzz');
    assert.deepEqual(texts('[data-test-cell="name"]'), []);
    await fillIn('[data-test-filter]', 'MAIN');
    assert.deepEqual(texts('[data-test-cell="name"]'), ['Lyon'], 'description matched without case');
    await fillIn('[data-test-filter]', 'nothing');
    assert.dom('[data-test-no-results]').hasText('Aucun résultat...');
    await click('[data-test-filter-clear]');
    assert.dom('[data-test-site-row]').exists({ count: 15 });
  });

  test('a new site: POST, then the list; a 400 shows under its field', async function (assert) {
    this.server.on('GET', '/api/sites', { body: { sites: [] } });
    let answer = { status: 400, body: { errors: [{ detail: 'Ce nom existe déjà', source: { pointer: 'data/attributes/name' } }] } };
    this.server.on('POST', '/api/sites', () => answer);
    await visit('/infra/sites/new');
    assert.dom('[data-test-heading]').hasText('Nouveau site');
    assert.dom('#field_name').hasAttribute('required');
    await fillIn('#field_name', 'Paris');
    await fillIn('#field_description', 'line1\nline2');
    await click('[data-test-save]');
    assert.strictEqual(currentURL(), '/infra/sites/new');
    assert.dom('[data-test-field="name"] [data-test-field-errors]').hasText('Ce nom existe déjà');
    answer = { status: 201, body: { site: site(9, { name: 'Paris' }) } };
    await click('[data-test-save]');
    const posts = this.server.requestsTo('POST', '/api/sites');
    assert.strictEqual(posts.length, 2);
    assert.strictEqual(bodyOf(posts[1]).site.name, 'Paris');
    assert.strictEqual(bodyOf(posts[1]).site.description, 'line1\nline2');
    assert.strictEqual(currentURL(), '/infra/sites');
  });

  test('the edit form: autosync name static, point-to-point sends null, proxy rules, PUT then the view', async function (assert) {
    this.server.on('GET', '/api/sites/1', { body: { site: site(1, { autosync: true, name: 'Auto', intPtp: false, intGateway: 5 }) } });
    this.server.on('GET', '/api/partners/5', { body: { partner: partner(5, { hostid: 'GW5' }) } });
    this.server.on('GET', '/api/partners', (r) => {
      assert.deepEqual([r.query.get('type'), r.query.get('is_server'), r.query.get('site')], ['q37', 'true', '1']);
      return { body: { partners: [partner(5, { hostid: 'GW5' }), partner(6, { hostid: 'GW6' })] } };
    });
    this.server.on('PUT', '/api/sites/1', { status: 204 });
    await visit('/infra/sites/1/edit');
    assert.dom('[data-test-heading]').hasText('Édition du site Auto');
    assert.dom('[data-test-static-name]').hasText('Auto');
    assert.dom('#field_name').doesNotExist();
    assert.dom('#field_intGateway').isNotDisabled();
    assert.dom('#field_intGateway option:checked').hasText('GW5');
    assert.deepEqual(texts('#field_ccRelay option'), ['Choisissez un serveur', 'GW5', 'GW6']);
    assert.dom('#field_extGateway').isDisabled('direct access disables the list');
    await select('#field_intGateway', '2');
    await click('[data-test-radio="intPtp-true"]');
    assert.dom('#field_intGateway').isDisabled();
    await click('#field_hasHTTPProxy');
    assert.dom('#field_HTTPProxy').hasAttribute('required').hasAttribute('type', 'url');
    assert.false(find('[data-test-site-form]').checkValidity(), 'an empty proxy URL blocks the submit');
    await fillIn('#field_HTTPProxy', 'not a url');
    assert.false(find('[data-test-site-form]').checkValidity(), 'a URL must be absolute');
    await fillIn('#field_HTTPProxy', 'https://proxy.example:3128');
    await fillIn('#field_description', 'changed');
    await click('[data-test-save]');
    const put = this.server.requestsTo('PUT', '/api/sites/1');
    assert.strictEqual(put.length, 1);
    const sent = bodyOf(put[0]).site;
    assert.true(sent.intPtp);
    assert.strictEqual(sent.intGateway, null, 'point-to-point sends no gateway');
    assert.true(sent.hasHTTPProxy);
    assert.strictEqual(sent.HTTPProxy, 'https://proxy.example:3128');
    assert.strictEqual(sent.description, 'changed');
    assert.strictEqual(currentURL(), '/infra/sites/1');
  });

  test('the view: details, help, description edit in place', async function (assert) {
    let answer = { status: 400, body: { errors: [{ detail: 'non', source: { pointer: 'data/attributes/description' } }] } };
    this.server.on('GET', '/api/sites/1', { body: { site: site(1, { description: 'a\n<i>b</i>', hasHTTPProxy: true, HTTPProxy: 'https://p:1' }) } });
    this.server.on('GET', '/api/sites/2', { body: { site: site(2) } });
    this.server.on('PUT', '/api/sites/1', () => answer);
    await visit('/infra/sites/1');
    assert.dom('[data-test-heading]').hasText('Site site1');
    assert.dom('[data-test-value="description"] br').exists({ count: 1 });
    assert.dom('[data-test-value="description"] i').doesNotExist();
    assert.dom('[data-test-value="proxy"]').hasText('https://p:1');
    assert.dom('[data-test-help]').exists({ count: 3 });
    await click('[data-test-description-edit]');
    await fillIn('[data-test-description-input]', 'new text');
    await click('[data-test-description-save]');
    assert.dom('[data-test-description-input]').exists('a failed save stays in edit mode');
    answer = { status: 204 };
    await click('[data-test-description-save]');
    assert.dom('[data-test-description-input]').doesNotExist();
    assert.dom('[data-test-value="description"]').includesText('new text');
    await click('[data-test-description-edit]');
    await fillIn('[data-test-description-input]', 'dropped');
    await click('[data-test-description-cancel]');
    assert.dom('[data-test-value="description"]').includesText('new text');
    await click('[data-test-description-edit]');
    await visit('/infra/sites/2');
    assert.dom('[data-test-description-input]').doesNotExist('another site leaves the edit mode');
  });
});

module('Acceptance | infra | routes', function (hooks) {
  setup(hooks);

  hooks.beforeEach(function () {
    this.server.on('GET', '/api/sites', { body: { sites: [site(1, { name: 'Lyon' }), site(2, { name: 'Brest' })] } });
    this.server.on('GET', '/api/links', { body: { links: [{ id: 3, site1: 1, site2: 2, connection: 2 }] } });
  });

  test('the list and the edit form', async function (assert) {
    this.server.on('GET', '/api/links/3', { body: { link: { id: 3, site1: 1, site2: 2, connection: 2 } } });
    this.server.on('PUT', '/api/links/3', { status: 204 });
    await visit('/infra/links');
    assert.dom('[data-test-cell="label"]').hasText('Brest -> Lyon');
    await click('[data-test-edit]');
    assert.strictEqual(currentURL(), '/infra/links/3/edit');
    assert.dom('[data-test-heading]').hasText('Édition de la route Lyon à Brest');
    assert.dom('#field_site1').isDisabled();
    assert.dom('#field_site2').isDisabled();
    assert.dom('[data-test-save]').hasText('Ajouter');
    assert.deepEqual(texts('#field_connection option'), ['Lyon <-> Brest', 'Lyon -> Brest', 'Brest -> Lyon']);
    await select('#field_connection', '0');
    await click('[data-test-save]');
    assert.deepEqual(bodyOf(this.server.requestsTo('PUT', '/api/links/3')[0]), { link: { site1: 1, site2: 2, connection: 0 } });
    assert.strictEqual(currentURL(), '/infra/links');
  });

  test('a new route: global messages above the form', async function (assert) {
    this.server.on('POST', '/api/links', { status: 400, body: { errors: [{ detail: 'Cette route existe déjà', source: { pointer: 'data/attributes/global' } }] } });
    await visit('/infra/links/new');
    assert.dom('[data-test-heading]').hasText('Nouvelle route');
    await select('#field_site1', '0');
    await select('#field_site2', '1');
    await click('[data-test-save]');
    assert.dom('[data-test-global]').hasText('Cette route existe déjà');
    assert.deepEqual(bodyOf(this.server.requestsTo('POST', '/api/links')[0]), { link: { site1: 1, site2: 2, connection: 0 } });
  });

  const flow = (id) => ({ id, name: `flow${id}`, description: '', active: true, origin: null, destinations: [], template: null, params: {}, filewatcher: false, filewatcherParams: {} });

  test('deletion: no flow concerned', async function (assert) {
    this.server.on('GET', '/api/links/checkDelete/3', { body: { flows: null } });
    this.server.on('DELETE', '/api/links/3', { status: 204 });
    await visit('/infra/links');
    await click('[data-test-delete]');
    await waitUntil(() => find('[data-test-delete-count]'));
    await settled();
    assert.dom('[data-test-delete-warning]').hasText('Voulez-vous supprimer cette route (Lyon <-> Brest) ?');
    assert.dom('[data-test-delete-count]').hasText("Aucun flux n'est impacté");
    assert.deepEqual(texts('[data-test-delete-flows] li'), ['aucun']);
    await click('.modal-footer .btn-primary');
    await waitUntil(() => this.server.requestsTo('DELETE', '/api/links/3').length === 1);
    await settled();
    assert.dom('[data-test-link-row]').doesNotExist();
  });

  test('deletion: two flows saved inactive first, then the route', async function (assert) {
    this.server.on('GET', '/api/links/checkDelete/3', { body: { flows: [flow(11), flow(12)] } });
    this.server.on('PUT', /^\/api\/flows\/1[12]$/, { status: 204 });
    this.server.on('DELETE', '/api/links/3', { status: 204 });
    await visit('/infra/links');
    await click('[data-test-delete]');
    await waitUntil(() => findAll('[data-test-flow]').length === 2);
    assert.dom('[data-test-delete-count]').hasText('Les 2 flux suivants sont impactés et seront désactivés :');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => this.server.requestsTo('DELETE', '/api/links/3').length === 1);
    const puts = this.server.requests.filter((r) => r.method === 'PUT');
    assert.deepEqual(puts.map((r) => [r.path, bodyOf(r).flow.active]), [['/api/flows/11', false], ['/api/flows/12', false]]);
    const order = this.server.requests.map((r) => `${r.method} ${r.path}`);
    assert.true(order.indexOf('DELETE /api/links/3') > order.lastIndexOf('PUT /api/flows/12'), 'the route goes after its flows');
  });

  test('deletion: a refused deactivation keeps the route', async function (assert) {
    this.server.on('GET', '/api/links/checkDelete/3', { body: { flows: [flow(11)] } });
    this.server.on('PUT', '/api/flows/11', { status: 412, body: { message: 'refused' } });
    await visit('/infra/links');
    await click('[data-test-delete]');
    await waitUntil(() => findAll('[data-test-flow]').length === 1);
    assert.dom('[data-test-delete-count]').hasText('Le flux suivant est impacté et sera désactivé :');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => find('.alert-danger'));
    assert.strictEqual(this.server.requestsTo('DELETE', '/api/links/3').length, 0);
    assert.dom('[data-test-link-row]').exists({ count: 1 });
  });

  // What a refused deletion of the route itself shows: the data layer's
  // answer to the status; the route stays in the list behind it.
  for (const [status, url, toast] of [
    [403, '/forbidden', null],
    [404, '/infra/links', "La ressource demandée n'a pas été trouvée sur le serveur."],
    [500, '/infra/links', "Une erreur s'est produite sur le serveur. Veuillez réesayer ultérieurement."],
  ]) {
    test(`deletion: the route refused with ${status}`, async function (assert) {
      this.server.on('GET', '/api/links/checkDelete/3', { status, body: { message: 'refused' } });
      this.server.on('DELETE', '/api/links/3', { status, raw: 'Autorisation refusée', type: 'text/plain' });
      await visit('/infra/links');
      await click('[data-test-delete]');
      await waitUntil(() => find('[data-test-none]'));
      assert.dom('[data-test-delete-count]').hasText("Aucun flux n'est impacté", 'a failed check lists no flow');
      await click('.modal-footer .btn-primary');
      await waitUntil(() => this.server.requestsTo('DELETE', '/api/links/3').length === 1);
      await settled();
      assert.strictEqual(currentURL(), url);
      const toasts = texts('[data-test-toast="danger"]').map((t) => t.replace(/^×\s*/, ''));
      assert.deepEqual(toasts, toast ? [toast] : []);
      assert.strictEqual(Boolean(find('[data-test-forbidden]')), status === 403, 'the refusal page');
      await visit('/infra/links');
      assert.dom('[data-test-link-row]').exists({ count: 1 }, 'the route stays listed');
      assert.false(this.owner.lookup('service:store').peekRecord('link', '3').isDeleted);
    });
  }
});

module('Acceptance | infra | partners', function (hooks) {
  setup(hooks);

  hooks.beforeEach(function () {
    this.server.on('GET', '/api/sites', { body: { sites: [site(1, { name: 'Lyon' })] } });
    this.server.on('GET', '/ajax/partners/envs', { body: { environments: ['prod', '', 'test'] } });
    this.server.on('GET', '/api/partners', (r) => {
      const type = r.query.get('type');
      if (type === 'gwftp') return { body: { partners: [partner(20, { type: 'gwftp', hostid: 'GWFTP' })] } };
      if (type === 'gwsftp') return { body: { partners: [partner(21, { type: 'gwsftp', hostid: 'GWSFTP' })] } };
      return { body: { partners: [partner(1, { autosync: true, description: 'd1' }), partner(2, { type: 'ftp', isServer: false, isClient: true })], site: [site(1, { name: 'Lyon' })] } };
    });
  });

  test('the list: type label, site, autosync edit disabled, both regenerations', async function (assert) {
    let answer = { status: 204 };
    this.server.on('PUT', '/api/partners/resetPassword', () => answer);
    await visit('/infra/partners');
    assert.deepEqual(texts('[data-test-cell="hostid"]'), ['HOST1', 'HOST2']);
    assert.dom('[data-test-partner-row="1"] [data-test-cell="site"]').hasText('Lyon');
    assert.dom('[data-test-partner-row="1"] [data-test-cell="type"] i.pmicon-server').exists();
    assert.dom('[data-test-partner-row="1"] [data-test-edit-disabled]').isDisabled();
    assert.dom('[data-test-partner-row="2"] [data-test-edit]').exists();
    await click('[data-test-regenerate-all]');
    assert.dom('[data-test-regenerate-warning]').hasText('Ces modifications seront appliquées lors du prochain déploiement des configurations. Continuer ?');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => find('.alert-success'));
    assert.dom('.alert-success').includesText('Mise à jour des mots de passe effectuée avec succès');
    answer = { status: 500, raw: 'no' };
    await click('[data-test-regenerate-all]');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => findAll('.alert-danger').some((e) => e.textContent.includes('Un problème est survenu lors de la regénération des mots de passe')));
    assert.strictEqual(this.server.requestsTo('PUT', '/api/partners/resetPassword').length, 2);
  });

  test('a new FTP partner: defaults sent as numbers and first choices', async function (assert) {
    this.server.on('POST', '/api/partners', { status: 201, body: { partner: partner(30, { type: 'ftp' }) } });
    this.server.on('GET', '/api/partners/30', { body: { partner: partner(30, { type: 'ftp' }) } });
    await visit('/infra/partners/new');
    assert.deepEqual(texts('#field_env option'), ['Aucun environnement', 'prod', 'test'], 'no empty environment');
    await select('#field_type', '2');
    assert.dom('[data-test-block="ftp"]').exists();
    assert.dom('#field_hostid').hasAttribute('pattern', '[a-zA-Z][a-zA-Z0-9_\\-]*');
    await fillIn('#field_hostid', '1abc');
    assert.false(find('#field_hostid').checkValidity(), 'a host id starting with a digit is refused');
    await fillIn('#field_hostid', 'ftp-one_1');
    assert.true(find('#field_hostid').checkValidity());
    await click('#field_is_server');
    assert.dom('#field_ftp_server_port').hasValue('21');
    assert.dom('#field_ftp_server_directory').hasValue('/');
    await fillIn('#field_ip', '10.1.1.1');
    await fillIn('#field_ftp_server_username', 'user');
    await fillIn('#field_ftp_server_password', 'secret');
    await select('#field_gwftp', '0');
    await click('[data-test-save]');
    const sent = bodyOf(this.server.requestsTo('POST', '/api/partners')[0]).partner;
    assert.strictEqual(sent.ftpServerPort, 21);
    assert.strictEqual(sent.ftpServerDirectory, '/');
    assert.strictEqual(sent.ftpServerSecure, 'no');
    assert.strictEqual(sent.ftpServerMode, 'auto');
    assert.strictEqual(sent.gwftp, 20);
    assert.strictEqual(sent.portQ37, 6666, 'other blocks are sent with their defaults');
    assert.strictEqual(currentURL(), '/infra/partners/30');
  });

  test('gateways lock both roles; SFTP authentication fields; an existing Q37 partner has no password', async function (assert) {
    this.server.on('GET', '/api/partners/1', { body: { partner: partner(1, { isServer: false, isClient: true }) } });
    await visit('/infra/partners/new');
    await select('#field_type', '3');
    assert.dom('[data-test-role="client"]').isChecked().isDisabled();
    assert.dom('[data-test-role="server"]').isChecked().isDisabled();
    assert.dom('#field_portQ37').hasValue('6666');
    assert.dom('#field_portQ37Rest').hasValue('8088');
    assert.dom('#field_password').exists();
    await select('#field_type', '4');
    assert.dom('#field_sftpPassword').exists();
    assert.dom('#field_public-key').doesNotExist();
    await select('#field_sftpAuthent', '2');
    assert.dom('#field_sftpPassword').exists();
    assert.dom('#field_public-key').exists();
    await select('#field_sftpAuthent', '1');
    assert.dom('#field_sftpPassword').doesNotExist();
    await visit('/infra/partners/1/edit');
    assert.dom('[data-test-heading]').hasText('Édition du partenaire HOST1');
    assert.dom('#field_password').doesNotExist();
    assert.dom('#field_portQ37').doesNotExist('a client shows no ports');
  });

  test('the view: autosync, secrets as ***, the regeneration', async function (assert) {
    let answer = { status: 204 };
    this.server.on('GET', '/api/partners/1', { body: { partner: partner(1, { autosync: true, description: 'x\ny' }) } });
    this.server.on('PUT', '/api/partners/1/resetPassword', () => answer);
    this.server.on('PUT', '/api/partners/1', { status: 204 });
    await visit('/infra/partners/1');
    assert.dom('[data-test-heading]').hasText('Partenaire HOST1');
    assert.dom('[data-test-edit]').doesNotExist('an autosync partner is not edited');
    assert.dom('[data-test-value="password"]').includesText('***');
    assert.dom('[data-test-value="portQ37"]').hasText('6666');
    await click('[data-test-description-edit]');
    await fillIn('[data-test-description-input]', 'edited');
    await click('[data-test-description-save]');
    assert.strictEqual(bodyOf(this.server.requestsTo('PUT', '/api/partners/1')[0]).partner.description, 'edited');
    await click('[data-test-regenerate]');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => find('.alert-success'));
    const put = this.server.requestsTo('PUT', '/api/partners/1/resetPassword')[0];
    assert.strictEqual(put.body, 'id=password');
    assert.dom('.alert-success').includesText('Les mots de passe ont été regénérés avec succès');
    answer = { status: 500, raw: 'x' };
    await click('[data-test-regenerate]');
    await click('.modal-footer .btn-primary');
    await waitUntil(() => findAll('.alert-danger').some((e) => e.textContent.includes('Une erreur s')));
    assert.ok(true);
  });
});

module('Acceptance | infra | entry', function (hooks) {
  setup(hooks, [['view', 'partner']]);

  test('only (view, partner): /infra lands on the partner list, the sidebar shows one entry', async function (assert) {
    this.server.on('GET', '/api/partners', { body: { partners: [] } });
    await visit('/infra');
    assert.strictEqual(currentURL(), '/infra/partners');
    assert.dom('[data-test-sidebar-entry]').exists({ count: 1 });
    assert.dom('[data-test-add]').doesNotExist();
    assert.dom('[data-test-regenerate-all]').exists('offered to every viewer');
    assert.dom('[data-test-no-results]').hasText('Aucun résultat...');
  });
});
