// node --test: the start page rewrite of the production build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rewriteStartPage } from './start-page.mjs';

const config = {
  modulePrefix: 'plovo-manager',
  rootURL: '/',
  APP: { name: 'plovo-manager', version: '{{.AppVersion}}' },
};
const page = (meta) => `<html><head>
    <meta name="plovo-manager/config/environment" content="${meta}" />
    <script type="module" crossorigin src="/assets/main-x.js"></script>
  </head><body>
    <script>PMData = {{.Data}};</script>
    <script src="/assets/vendor-y.js"></script>
  </body></html>`;

test('the environment is encoded as the console writes it, with its version action', () => {
  const out = rewriteStartPage(page(encodeURIComponent(JSON.stringify(config))));
  const content = out.match(/environment" content="([^"]*)"/)[1];
  assert.equal(
    content,
    '%7B%22modulePrefix%22%3A%22plovo-manager%22%2C%22rootURL%22%3A%22/%22%2C' +
      '%22APP%22%3A%7B%22name%22%3A%22plovo-manager%22%2C%22version%22%3A%22{{.AppVersion}}%22%7D%7D',
  );
});

test('the module script moves after the boot object and the classic scripts', () => {
  const out = rewriteStartPage(page(encodeURIComponent(JSON.stringify(config))));
  const boot = out.indexOf('PMData = {{.Data}};');
  const vendor = out.indexOf('vendor-y.js');
  const main = out.indexOf('main-x.js');
  assert.ok(boot < vendor && vendor < main, out);
  assert.ok(main < out.indexOf('</body>'));
});

test('a page without the boot object or the meta element fails the build', () => {
  assert.throws(() => rewriteStartPage('<html><body></body></html>'), /no meta element/);
  const noBoot = page(encodeURIComponent('{}')).replace('PMData = {{.Data}};', '');
  assert.throws(() => rewriteStartPage(noBoot), /PMData = \{\{\.Data\}\};/);
});
