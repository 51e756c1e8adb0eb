import { RESTSerializer } from '@warp-drive/legacy/serializer/rest';

export default class ApplicationSerializer extends RESTSerializer {}
