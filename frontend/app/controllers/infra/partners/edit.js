import InfraPartnersNewController from './new';

export default class InfraPartnersEditController extends InfraPartnersNewController {}
