import Route from '@ember/routing/route';
import { service } from '@ember/service';
import enUs from '../translations/en-us';
import frFr from '../translations/fr-fr';
import { bootData } from '../utils/boot';

export default class ApplicationRoute extends Route {
  @service intl;

  beforeModel() {
    this.intl.addTranslations('en-us', enUs);
    this.intl.addTranslations('fr-fr', frFr);
    this.intl.setLocale([bootData().defaultLocale]);
  }
}
