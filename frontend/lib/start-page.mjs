// Turns the built index.html into the console's start page template:
// the environment meta element percent-encoded the way the console writes
// it (letters, digits and @*_+-./ kept), with the console's version action
// "{{.AppVersion}}" in it, and the module scripts moved to the end of the body, after the
// inline script that sets PMData and the classic scripts, so the page reads
// in the order the console promises: meta elements, style sheets, boot
// object, scripts.
const META = 'plovo-manager/config/environment';
const VERSION_ACTION = '{{.AppVersion}}';

function encodeConfig(text) {
  let out = '';
  for (const ch of text) {
    if (/[A-Za-z0-9@*_+\-./]/.test(ch)) {
      out += ch;
    } else {
      for (const byte of new TextEncoder().encode(ch)) {
        out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
      }
    }
  }
  return out;
}

export function rewriteStartPage(html) {
  const metaPattern = new RegExp(
    `<meta name="${META.replace(/[/]/g, '\\/')}" content="([^"]*)"\\s*/?>`,
  );
  const meta = html.match(metaPattern);
  if (!meta) {
    throw new Error(`start page: no meta element named "${META}"`);
  }
  const config = JSON.parse(decodeURIComponent(meta[1]));
  const encoded = encodeConfig(JSON.stringify(config)).replace(
    encodeConfig(VERSION_ACTION),
    VERSION_ACTION,
  );
  html = html.replace(
    metaPattern,
    `<meta name="${META}" content="${encoded}">`,
  );

  const modules = [];
  html = html.replace(
    /[ \t]*<script type="module"[^>]*><\/script>\n?/g,
    (tag) => {
      modules.push(tag.trim());
      return '';
    },
  );
  const boot = '<script>PMData = {{.Data}};</script>';
  if (!html.includes(boot)) {
    throw new Error(`start page: the inline script "${boot}" is missing`);
  }
  return html.replace('</body>', modules.map((m) => `  ${m}\n`).join('') + '</body>');
}

export function startPage() {
  let production = false;
  return {
    name: 'plovo-manager-start-page',
    configResolved(config) {
      production = config.command === 'build' && config.mode === 'production';
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!production || !/(^|\/)index\.html$/.test(ctx.path) || ctx.path.includes('tests/')) {
          return html;
        }
        return rewriteStartPage(html);
      },
    },
  };
}
