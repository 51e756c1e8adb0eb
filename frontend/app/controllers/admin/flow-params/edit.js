import AdminFlowParamsNewController from './new';

export default class AdminFlowParamsEditController extends AdminFlowParamsNewController {}
