import AdminTemplatesNewController from './new';

export default class AdminTemplatesEditController extends AdminTemplatesNewController {}
