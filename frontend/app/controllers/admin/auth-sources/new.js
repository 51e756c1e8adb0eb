import AdminAuthSourcesEditController from './edit';

export default class AdminAuthSourcesNewController extends AdminAuthSourcesEditController {}
