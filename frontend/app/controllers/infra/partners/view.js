import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { request } from '../../../utils/ajax';
import { related } from '../../../utils/infra';
import { PARTNER_TYPES } from '../../../models/partner';
import RegenerateBody from '../../../components/infra/regenerate-body';
import { DescriptionEdit } from '../../../components/infra/description-edit';

export default class InfraPartnersViewController extends Controller {
  @service intl;
  @service currentUser;
  @service modal;
  @service toaster;

  description = new DescriptionEdit();
  regenerating = null;

  get title() {
    return this.intl.t('infra.partners.view.title', { name: this.model?.hostid ?? '' });
  }

  get typeName() {
    return PARTNER_TYPES.find((t) => t.id === this.model?.type)?.name ?? '';
  }

  get canEdit() {
    return this.currentUser.hasRight('edit', 'partner');
  }

  get showEdit() {
    return this.canEdit && !this.model?.autosync;
  }

  get siteName() {
    return related(this.model, 'site')?.name ?? '';
  }

  get gwftpHostid() {
    return related(this.model, 'gwftp')?.hostid ?? '';
  }

  get sftpGatewayHostid() {
    return related(this.model, 'sftpGateway')?.hostid ?? '';
  }

  choice(prefix, id) {
    return id ? this.intl.t(`${prefix}${id}`) : '';
  }

  get secureText() {
    return this.choice('infra.partners.ftp-encryption.choices.', this.model?.ftpServerSecure);
  }

  get modeText() {
    return this.choice('infra.partners.ftp-mode.choices.', this.model?.ftpServerMode);
  }

  // One partner's password, after confirmation.
  @action
  async regenerate() {
    this.regenerating = 'password';
    const partner = this.model;
    const confirmed = await this.modal.confirm({
      title: this.intl.t('infra.partners.regenerate-all-passwords.title'),
      confirmLabel: this.intl.t('button.regenerate'),
      cancelLabel: this.intl.t('button.cancel'),
      body: RegenerateBody,
    });
    if (!confirmed) {
      this.regenerating = null;
      return;
    }
    try {
      await request(`/api/partners/${encodeURIComponent(partner.id)}/resetPassword`, {
        method: 'PUT',
        form: { id: this.regenerating ?? 'password' },
      });
    } catch {
      this.toaster.error(this.intl.t('infra.partners.regenerate-all-passwords.toaster.error'));
      return;
    }
    this.regenerating = null;
    this.toaster.success(this.intl.t('infra.partners.regenerate-all-passwords.toaster.success'));
  }

  reset() {
    this.description.reset();
  }
}
