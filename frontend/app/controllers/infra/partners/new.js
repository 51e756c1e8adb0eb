import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { PARTNER_TYPES } from '../../../models/partner';
import { HOSTID_PATTERN } from '../../../utils/infra';

export const FTP_SECURE = ['no', 'implicit', 'explicit'];
export const FTP_MODES = ['auto', 'active', 'passive'];
export const SFTP_AUTHENTS = ['password', 'certificate', 'password-certificate'];

// The partner form, for a new partner and for a stored one (edit.js). The
// chosen type decides the block of technical fields; values typed in other
// blocks are kept and sent with the record.
export default class InfraPartnersNewController extends Controller {
  @service intl;
  @service router;
  @service store;

  types = PARTNER_TYPES;
  hostidPattern = HOSTID_PATTERN;

  get partner() {
    return this.model?.partner;
  }

  get title() {
    const p = this.partner;
    if (!p || p.isNew) return this.intl.t('infra.partners.new.title');
    return this.intl.t('infra.partners.edit.title', { name: p.hostid ?? '' });
  }

  get isNew() {
    return Boolean(this.partner?.isNew);
  }

  get type() {
    return this.partner?.type ?? null;
  }

  // Gateways are client and server at once: their roles are locked.
  get rolesLocked() {
    return this.type === 'gwftp' || this.type === 'gwsftp';
  }

  get showQ37Ports() {
    return this.rolesLocked || (this.type === 'q37' && Boolean(this.partner?.isServer));
  }

  get typeChoices() {
    return this.types.map((t) => ({ id: t.id, label: t.name }));
  }

  get siteChoices() {
    return (this.model?.sites ?? []).filter((s) => !s.isNew).map((s) => ({ id: s.id, label: s.name }));
  }

  get gwftpChoices() {
    return this.gwftps.map((p) => ({ id: p.id, label: p.hostid }));
  }

  get gwsftpChoices() {
    return this.gwsftps.map((p) => ({ id: p.id, label: p.hostid }));
  }

  get envs() {
    return (this.model?.envs ?? []).map((e) => ({ id: e, label: e }));
  }

  get gwftps() {
    return (this.model?.gwftps ?? []).slice?.() ?? [];
  }

  get gwsftps() {
    return (this.model?.gwsftps ?? []).slice?.() ?? [];
  }

  choices(prefix, ids) {
    return ids.map((id) => ({ id, label: this.intl.t(`${prefix}${id}`) }));
  }

  get secureChoices() {
    return this.choices('infra.partners.ftp-encryption.choices.', FTP_SECURE);
  }

  get modeChoices() {
    return this.choices('infra.partners.ftp-mode.choices.', FTP_MODES);
  }

  get authentChoices() {
    return this.choices('infra.partners.sftp.authent.choices.', SFTP_AUTHENTS);
  }

  get sftpWithPassword() {
    return String(this.partner?.sftpAuthent ?? '').includes('password');
  }

  get sftpWithCertificate() {
    return String(this.partner?.sftpAuthent ?? '').includes('certificate');
  }

  // Reading the relationship first makes the choice follow it.
  relatedId = (name) => (this.partner?.[name] ? (this.partner.belongsTo(name).id() ?? null) : null);

  @action
  set(key, value) {
    this.partner[key] = value;
  }

  @action
  setNumber(key, value) {
    const n = value === '' || value === null || value === undefined ? null : Number(value);
    this.partner[key] = Number.isNaN(n) ? null : n;
  }

  @action
  setData(key, value) {
    this.partner.additionalData = { ...(this.partner.additionalData ?? {}), [key]: value ?? '' };
  }

  @action
  setType(type) {
    this.partner.type = type || null;
    if (this.rolesLocked) {
      this.partner.isClient = true;
      this.partner.isServer = true;
    }
  }

  @action
  setRelated(name, type, id) {
    this.partner[name] = id === null || id === undefined || id === '' ? null : this.store.peekRecord(type, id);
  }

  @action
  async save(event) {
    event?.preventDefault();
    const partner = this.partner;
    if (this.rolesLocked) {
      partner.isClient = true;
      partner.isServer = true;
    }
    try {
      await partner.save();
    } catch {
      return;
    }
    this.router.transitionTo('infra.partners.view', partner.id);
  }

  @action
  cancel() {
    window.history.back();
  }

  // Leaving discards a new partner (its type cleared first) and restores
  // the stored values of another.
  reset() {
    const partner = this.partner;
    if (!partner || partner.isDestroyed || partner.isDestroying) return;
    if (partner.isNew) {
      partner.type = null;
      partner.unloadRecord();
    } else {
      partner.rollback?.();
    }
  }
}
