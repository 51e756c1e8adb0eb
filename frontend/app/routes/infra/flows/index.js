import Route from '@ember/routing/route';
import { service } from '@ember/service';
import { HttpError, request } from '../../../utils/ajax';

// All flows with their partners and templates. The flows stay plain
// objects: ten thousand records would take the store seconds to make, and
// the list needs one only when a flow is switched. The partners and
// templates fill the store.
export default class InfraFlowsIndexRoute extends Route {
  @service store;

  async model() {
    let answer;
    try {
      answer = await request('/api/flows');
    } catch (error) {
      // The data layer's handling of a refusal (login, refusal page,
      // notification); the list is then empty.
      if (error instanceof HttpError) this.store.adapterFor('flow').handleResponse(error.status, {}, error.body, {});
      return { flows: [], partners: [], templates: [] };
    }
    const list = (name) => (Array.isArray(answer?.[name]) ? answer[name] : []);
    const model = { flows: list('flows'), partners: list('partners'), templates: list('templates') };
    this.store.pushPayload({ partners: model.partners, templates: model.templates });
    return model;
  }
}
