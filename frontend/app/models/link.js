import { attr, belongsTo } from '@warp-drive/legacy/model';
import PmModel from '../utils/pm-model';

export default class LinkModel extends PmModel {
  @attr('number', { defaultValue: 0 }) connection;
  @belongsTo('site', { async: true, inverse: null }) site1;
  @belongsTo('site', { async: true, inverse: null }) site2;

  // The three ways a route may join its sites, by connection number.
  get connectionModes() {
    const a = this.site1?.get?.('name') ?? this.site1?.name ?? '';
    const b = this.site2?.get?.('name') ?? this.site2?.name ?? '';
    return { 0: `${a} <-> ${b}`, 1: `${a} -> ${b}`, 2: `${b} -> ${a}` };
  }

  get label() {
    return this.connectionModes[this.connection];
  }
}
