import IntlService from 'ember-intl/services/intl';

export const FORMATS = {
  date: { hhmmss: { hour: 'numeric', minute: 'numeric', second: 'numeric' } },
  time: { hhmmss: { hour: 'numeric', minute: 'numeric', second: 'numeric' } },
  number: {
    EUR: { style: 'currency', currency: 'EUR', minimumFractionDigits: 2, maximumFractionDigits: 2 },
    USD: { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 2 },
  },
};

// The translation service: a key missing from the current locale (or any
// key before a locale is set) shows "Missing translation: <key>" and warns
// in the console with the key and the locale.
export default class PmIntlService extends IntlService {
  constructor(...args) {
    super(...args);
    this.setFormats(FORMATS);
    this.setOnMissingTranslation((key, locales) => {
      const locale = (locales || []).join(', ');
      console.warn(`Missing translation: "${key}" for locale "${locale}"`);
      return `Missing translation: ${key}`;
    });
  }

  t(key, options) {
    if (!this.primaryLocale) return this._onMissingTranslation(key, [], options);
    return super.t(key, options);
  }
}
