// Value formatters shared by the screens and their helpers.
const UNITS = [' o', ' Ko', ' Mo', ' Go', ' To', 'Po', 'Eo', 'Zo', 'Yo'];

export function filesize(bytes) {
  let value = Number(bytes);
  let count = 0;
  while (value > 1024 && count < UNITS.length - 1) {
    value /= 1024;
    count++;
  }
  return Math.max(value, 0.1).toFixed(1) + UNITS[count];
}

export function speed(bytesPerSecond) {
  return filesize(bytesPerSecond) + '/s';
}

// Hours (all of them, past 24 too), minutes and seconds: 3661 is
// "1h 1m 1s", 3600 "1h 0s", 90000 "25h 0m 0s". Minutes show while what is
// left past the hour of the day is a minute or more, as they always did.
export function humantime(seconds) {
  let rest = Math.floor(Number(seconds) || 0);
  let out = '';
  if (rest >= 3600) {
    out += `${Math.floor(rest / 3600)}h `;
    rest -= (Math.floor(rest / 3600) % 24) * 3600;
  }
  if (rest >= 60) {
    out += `${Math.floor(rest / 60) % 60}m `;
  }
  out += `${rest % 60}s`;
  return out.trim();
}

// French labels of the words the screens show (the first entry of a word
// listed twice counts).
const FRENCH = [
  ['flow', 'flux'],
  ['partner', 'partenaires'],
  ['site', 'sites'],
  ['transfer', 'transfert'],
  ['route', 'routes'],
  ['view', 'voir'],
  ['edit', 'éditer'],
  ['delete', 'supprimer'],
  ['access', 'accès'],
  ['restart', 'relancer'],
  ['stop', 'stopper'],
  ['cancel', 'Annuler'],
  ['install', 'installer'],
  ['monitoring', 'monitoring'],
  ['administration', 'administration'],
  ['infrastructure', 'infrastructure'],
  ['installation', 'installation'],
  ['installer', 'déployer la configuration'],
  ['user', 'utilisateur'],
  ['batch', 'script'],
  ['update', 'mise à jour'],
  ['other', 'autre'],
  ['install', 'installeur'],
  ['readlist', 'consultation (tous)'],
  ['read', 'consultation'],
  ['create', 'création'],
  ['synchronize', 'synchronisation'],
  ['execute', 'exécution'],
  ['group', 'groupe'],
  ['login', 'connexion'],
  ['logout', 'déconnexion'],
  ['flow_param', 'paramètre de flux'],
  ['text', 'texte'],
  ['number', 'nombre'],
  ['choice', 'choix'],
];
const FRENCH_MAP = new Map();
for (const [word, label] of FRENCH) if (!FRENCH_MAP.has(word)) FRENCH_MAP.set(word, label);

function capitalize(text) {
  const s = text == null ? '' : String(text);
  return s.charAt(0).toUpperCase() + s.slice(1);
}

export function prettify(lang, word) {
  if (lang === 'fr' && FRENCH_MAP.has(word)) return capitalize(FRENCH_MAP.get(word));
  return capitalize(word);
}

export function partnerIconClass(isClient, isServer) {
  if (isClient && isServer) return 'pmicon-clientserver';
  if (isClient) return 'pmicon-client';
  if (isServer) return 'pmicon-server';
  return '';
}
