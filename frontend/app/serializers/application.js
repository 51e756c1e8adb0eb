import { RESTSerializer } from '@warp-drive/legacy/serializer/rest';

const INTEGER = /^-?\d+$/;

// An all-digit id of a related record is sent as an integer.
function asServerId(id) {
  return typeof id === 'string' && INTEGER.test(id) ? parseInt(id, 10) : id;
}

// The REST conventions of the console: records under their type's name in
// lower camel case, ids of related records as integers, many-relationships
// sent unless the other side points back with a single one.
export default class ApplicationSerializer extends RESTSerializer {
  serializeBelongsTo(snapshot, json, relationship) {
    super.serializeBelongsTo(snapshot, json, relationship);
    const key = this.keyForRelationship(relationship.name, 'belongsTo', 'serialize');
    if (key in json) json[key] = asServerId(json[key]);
  }

  serializeHasMany(snapshot, json, relationship) {
    super.serializeHasMany(snapshot, json, relationship);
    const key = this.keyForRelationship(relationship.name, 'hasMany', 'serialize');
    if (Array.isArray(json[key])) json[key] = json[key].map(asServerId);
  }

  // Related ids arrive as numbers; 0 (the internal user source) is an id too.
  normalize(modelClass, hash, prop) {
    if (hash && typeof hash === 'object') {
      modelClass.eachRelationship((name) => {
        const key = this.keyForRelationship(name, undefined, 'deserialize');
        const v = hash[key];
        if (typeof v === 'number') hash[key] = String(v);
        else if (Array.isArray(v)) hash[key] = v.map((x) => (typeof x === 'number' ? String(x) : x));
      });
    }
    return super.normalize(modelClass, hash, prop);
  }

  // A 400 may carry its errors as a list of {detail, source: {pointer}}
  // or as a map from key to messages (the adapter turns the map into the
  // list); both reach the record's errors.
  extractErrors(store, typeClass, payload, id) {
    if (payload && payload.errors && !Array.isArray(payload.errors)) {
      payload = { ...payload, errors: errorList(payload.errors) };
    }
    return super.extractErrors(store, typeClass, payload, id);
  }
}

export function errorList(errors) {
  if (Array.isArray(errors)) return errors;
  if (!errors || typeof errors !== 'object') return [];
  const list = [];
  for (const [key, messages] of Object.entries(errors)) {
    for (const detail of Array.isArray(messages) ? messages : [messages]) {
      list.push({ detail: String(detail), source: { pointer: `data/attributes/${key}` } });
    }
  }
  return list;
}
