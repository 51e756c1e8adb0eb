import Controller from '@ember/controller';

export default class ForbiddenController extends Controller {
  title = '';
}
