import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';

// The source form, for a new source and an existing one alike.
export default class AdminAuthSourcesEditController extends Controller {
  @service intl;
  @service store;
  @service toaster;
  @service router;

  get title() {
    return this.intl.t('admin.auth-sources.new.title');
  }

  @action
  async save(event) {
    event?.preventDefault();
    const source = this.model;
    try {
      await source.save();
    } catch {
      return; // a 400 puts its messages under the fields
    }
    // The reader password typed is never kept in the page once sent.
    this.store.push({
      data: { id: source.id, type: 'ldap', attributes: { readPassword: '' } },
    });
    this.toaster.success(
      this.intl.t('admin.auth-sources.form.toaster.success'),
    );
    this.router.transitionTo('admin.auth-sources');
  }

  @action
  cancel() {
    if (window.history.length > 1) window.history.back();
    else this.router.transitionTo('admin.auth-sources');
  }

  // Leaving discards an unsaved new source and restores an existing one.
  reset() {
    const source = this.model;
    if (!source || source.isDestroyed || source.isDestroying) return;
    if (source.isNew) source.unloadRecord();
    else source.rollback();
  }
}
