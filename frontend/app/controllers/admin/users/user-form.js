import Controller from '@ember/controller';
import { service } from '@ember/service';
import { action } from '@ember/object';

// What both user forms share: the messages of a key, and the groups, added
// from the search (each once) and removed from the table.
export default class UserFormController extends Controller {
  @service intl;
  @service store;
  @service toaster;
  @service router;

  messagesOf(key) {
    const errors = this.model?.errors;
    if (!errors) return [];
    return errors.errorsFor(key).map((e) => e.message);
  }

  get globalErrors() {
    return this.messagesOf('global');
  }

  // A suggestion of the group search: the group is read and added once.
  @action
  async addGroup(suggestion) {
    const id =
      suggestion && typeof suggestion === 'object' ? suggestion.id : null;
    if (!id || String(id) === '0') return;
    const group = await this.store.findRecord('group', String(id));
    const groups = await this.model.groups;
    if (!groups.includes(group)) groups.push(group);
  }

  @action
  async removeGroup(group) {
    const groups = await this.model.groups;
    const at = groups.indexOf(group);
    if (at !== -1) groups.splice(at, 1);
  }

  // The answer to a save never holds the password sent: the record forgets
  // it, so that a later save does not send it again.
  forgetPassword(user) {
    this.store.push({
      data: { id: user.id, type: 'user', attributes: { passwordGen: null } },
    });
  }

  @action
  cancel() {
    window.history.back();
  }
}
