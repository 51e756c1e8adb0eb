import Route from '@ember/routing/route';
import { service } from '@ember/service';

// One group with its members, and every right to choose from.
export default class AdminGroupsEditRoute extends Route {
  @service store;

  async model({ group_id }) {
    const [group, rights] = await Promise.all([
      this.store.findRecord('group', group_id, { reload: true }),
      this.store.findAll('right'),
    ]);
    await Promise.all([group.rights, group.users]);
    return { group, rights };
  }
}
