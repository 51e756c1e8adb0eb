import InfraLinksNewController from './new';

export default class InfraLinksEditController extends InfraLinksNewController {}
