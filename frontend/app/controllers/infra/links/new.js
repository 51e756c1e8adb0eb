import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { related } from '../../../utils/infra';

// The route form, for a new route and for an existing one (edit.js).
export default class InfraLinksNewController extends Controller {
  @service intl;
  @service router;
  @service store;

  get link() {
    return this.model?.link;
  }

  get title() {
    const link = this.link;
    if (!link || link.isNew) return this.intl.t('infra.links.new.title');
    return this.intl.t('infra.links.edit.title', {
      site1: related(link, 'site1')?.name ?? '',
      site2: related(link, 'site2')?.name ?? '',
    });
  }

  get sites() {
    return (this.model?.sites ?? []).filter((s) => !s.isNew);
  }

  get locked() {
    return !this.link?.isNew;
  }

  // The three connection modes, labelled with the chosen sites' names.
  get modes() {
    const modes = this.link?.connectionModes ?? {};
    return [0, 1, 2].map((n) => ({ id: n, label: modes[n] }));
  }

  get siteChoices() {
    return this.sites.map((s) => ({ id: s.id, label: s.name }));
  }

  // Reading the relationship first makes the choice follow it.
  siteId = (name) => (this.link?.[name] ? (this.link.belongsTo(name).id() ?? null) : null);

  @action
  setSite(name, id) {
    this.link[name] = id === null || id === undefined || id === '' ? null : this.store.peekRecord('site', id);
  }

  @action
  setConnection(value) {
    this.link.connection = Number(value);
  }

  @action
  async save(event) {
    event?.preventDefault();
    try {
      await this.link.save();
    } catch {
      return;
    }
    this.router.transitionTo('infra.links');
  }

  @action
  cancel() {
    window.history.back();
  }

  // Leaving discards a new route and restores the stored values of another.
  reset() {
    const link = this.link;
    if (!link || link.isDestroyed || link.isDestroying) return;
    if (link.isNew) link.unloadRecord();
    else link.rollback?.();
  }
}
