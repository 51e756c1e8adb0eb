import { RESTAdapter } from '@warp-drive/legacy/adapter/rest';

// Every record type is a REST resource under /api.
export default class ApplicationAdapter extends RESTAdapter {
  namespace = 'api';
}
