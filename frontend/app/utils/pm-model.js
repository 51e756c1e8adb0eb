import Model from '@warp-drive/legacy/model';
import { recordIdentifierFor } from '@warp-drive/core';

// The base of every record type. `rollback` undoes unsaved attributes and
// relationships alike: rollbackAttributes alone keeps a changed belongsTo
// and a changed list of related records.
export default class PmModel extends Model {
  // After a save the relationships as saved are the reference: a 204
  // answer carries no record, so the cache would keep the old ones.
  async save(options) {
    const result = await super.save(options);
    this.commitRelationships();
    return result;
  }

  commitRelationships() {
    if (this.isDestroyed || this.isDestroying || this.isDeleted) return;
    const relationships = {};
    this.eachRelationship((name, meta) => {
      const ref = meta.kind === 'belongsTo' ? this.belongsTo(name) : this.hasMany(name);
      if (meta.kind === 'belongsTo') {
        const id = ref.id();
        relationships[name] = { data: id === null ? null : { type: meta.type, id } };
      } else {
        relationships[name] = { data: ref.ids().map((id) => ({ type: meta.type, id })) };
      }
    });
    this.store.push({ data: { type: this.constructor.modelName, id: this.id, relationships } });
  }

  rollback() {
    if (this.isDestroyed || this.isDestroying) return;
    if (!this.isNew) this.store.cache.rollbackRelationships(recordIdentifierFor(this));
    this.rollbackAttributes();
  }
}
