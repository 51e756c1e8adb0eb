import IntlService from 'ember-intl/services/intl';
import enUs from '../translations/en-us.json';
import frFr from '../translations/fr-fr.json';

export const FORMATS = {
  formatDate: { hhmmss: { hour: 'numeric', minute: 'numeric', second: 'numeric' } },
  formatTime: { hhmmss: { hour: 'numeric', minute: 'numeric', second: 'numeric' } },
  formatNumber: {
    EUR: { style: 'currency', currency: 'EUR', minimumFractionDigits: 2, maximumFractionDigits: 2 },
    USD: { style: 'currency', currency: 'USD', minimumFractionDigits: 2, maximumFractionDigits: 2 },
  },
};

// The translation service, with both tables loaded: a key missing from the current locale (or any
// key before a locale is set) shows "Missing translation: <key>" and warns
// in the console with the key and the locale.
export default class PmIntlService extends IntlService {
  constructor(...args) {
    super(...args);
    this.setFormats(FORMATS);
    this.addTranslations('en-us', enUs);
    this.addTranslations('fr-fr', frFr);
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
