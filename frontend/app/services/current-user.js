import Service, { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { request } from '../utils/ajax';
import { bootData } from '../utils/boot';
import { SERVER_ERROR_MESSAGE } from '../utils/messages';

const RECORD_TYPES = [
  'site', 'partner', 'link', 'flow', 'flow-param', 'template', 'user', 'group', 'right', 'ldap',
  'trace', 'flowlog', 'transferlog',
];

// The user of this page: the user record with its rights, or none while
// anonymous.
export default class CurrentUserService extends Service {
  @service store;
  @service intl;
  @service toaster;

  @tracked model = null;

  get isAnonymous() {
    return !this.model || !this.model.login;
  }

  // The interface language: the user's when it is one of the page's
  // locales, else the default one.
  chooseLanguage() {
    const boot = bootData();
    const language = this.model?.language;
    const known = (boot.locales || []).some((l) => l.id === language);
    this.intl.setLocale([known ? language : boot.defaultLocale]);
  }

  async reload() {
    if (this.model) {
      await this.store.findRecord('user', this.model.id, { reload: true });
    } else {
      const id = bootData().currentUser;
      if (id && String(id) !== '0') {
        try {
          this.model = await this.store.findRecord('user', String(id), { reload: true });
        } catch {
          // an unreadable user leaves the page anonymous
        }
      }
    }
    this.chooseLanguage();
    return this.model;
  }

  async authenticate(login, password) {
    const answer = await request('/ajax/authenticate', {
      method: 'POST',
      form: { login: login ?? '', password: password ?? '' },
    });
    if (!answer || answer.uid === undefined || answer.uid === null) {
      throw new Error('no user id in the answer');
    }
    this.model = null;
    this.model = await this.store.findRecord('user', String(answer.uid), { reload: true });
    this.chooseLanguage();
    return this.model;
  }

  // Forgets the user and the page's records whatever the server answers; a
  // failed logout adds the server-error notification (the session may live
  // on) and rejects.
  async logout() {
    const done = request('/ajax/logout', { method: 'POST', form: {} });
    this.reset();
    for (const type of RECORD_TYPES) this.store.unloadAll(type);
    this.intl.setLocale([bootData().defaultLocale]);
    if (window.PMData) window.PMData.currentUser = 0;
    try {
      await done;
    } catch (e) {
      this.toaster.error(SERVER_ERROR_MESSAGE);
      throw e;
    }
  }

  reset() {
    const record = this.model;
    this.model = null;
    if (record && !record.isDestroyed && !record.isDestroying) record.unloadRecord();
  }

  // hasRight('view', 'site'), hasRight('site.view'); the action "*" is any.
  hasRight(action, target) {
    if (target === undefined) {
      const text = String(action ?? '');
      const dot = text.indexOf('.');
      if (dot < 0) return false;
      target = text.slice(0, dot);
      action = text.slice(dot + 1);
    }
    const user = this.model;
    if (!user) return false;
    const rights = user.rights;
    const list = rights ? (typeof rights.toArray === 'function' ? rights.toArray() : [...rights]) : [];
    return list.some((r) => r && r.target === target && (action === '*' || r.action === action));
  }

  anyRight(...pairs) {
    return pairs.some((p) => this.hasRight(p));
  }
}
