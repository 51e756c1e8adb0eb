import Controller from '@ember/controller';
import { service } from '@ember/service';

export default class AdminGroupsIndexController extends Controller {
  @service intl;

  get title() {
    return this.intl.t('admin.groups.title');
  }
}
