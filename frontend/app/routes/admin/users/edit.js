import Route from '@ember/routing/route';
import { service } from '@ember/service';

export default class AdminUsersEditRoute extends Route {
  @service store;

  async model({ user_id }) {
    const user = await this.store.findRecord('user', user_id, { reload: true });
    await Promise.all([user.source, user.groups]);
    return user;
  }
}
