import ApplicationSerializer from './application';

// A template is sent as its name and rules only; on an update the address
// names the record.
export default class TemplateSerializer extends ApplicationSerializer {
  serialize(snapshot, options) {
    return super.serialize(snapshot, { ...options, includeId: false });
  }
}
