// The boot object that the start page sets before the client loads:
// {currentUser, defaultLocale, locales: [{id, name}], versions: {commit,
// date, num}}. A page without it (the tests) gets an anonymous default.
const FALLBACK = {
  currentUser: 0,
  defaultLocale: 'en-us',
  locales: [
    { id: 'en-us', name: 'American English' },
    { id: 'fr-fr', name: 'français' },
  ],
  versions: { commit: '', date: '', num: '' },
};

export function bootData() {
  const data = window.PMData;
  return data && typeof data === 'object' ? data : FALLBACK;
}
