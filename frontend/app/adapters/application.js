import { RESTAdapter } from '@warp-drive/legacy/adapter/rest';
import { AdapterError, InvalidError } from '@warp-drive/legacy/adapter/error';
import { getOwner } from '@ember/owner';
import { XHR_HEADERS } from '../utils/ajax';
import { NOT_FOUND_MESSAGE, SERVER_ERROR_MESSAGE } from '../utils/messages';
import { errorList } from '../serializers/application';

// Every record type is a REST resource under /api: "flow-param" is
// /api/flow_params. Known records answer at once and are read again behind;
// lists are always read again.
export default class ApplicationAdapter extends RESTAdapter {
  namespace = 'api';

  get headers() {
    return { ...XHR_HEADERS };
  }

  pathForType(modelName) {
    return `${modelName.replace(/-/g, '_')}s`;
  }

  shouldReloadAll() {
    return true;
  }

  shouldReloadRecord() {
    return false;
  }

  shouldBackgroundReloadRecord() {
    return true;
  }

  isInvalid(status) {
    return status === 400;
  }

  service(name) {
    return getOwner(this).lookup(`service:${name}`);
  }

  // 400: the record's errors (a list or a map); 401: the user is forgotten
  // and the login page shown; 403: the refusal page; 404 and 500: their
  // notification. Every failure rejects; other statuses reject with the
  // answer's body (error.payload).
  handleResponse(status, headers, payload, requestData) {
    if (this.isSuccess(status, headers, payload)) return payload;
    if (this.isInvalid(status, headers, payload)) {
      const errors = errorList(payload && typeof payload === 'object' ? payload.errors : undefined);
      const error = new InvalidError(errors);
      error.payload = payload;
      error.status = status;
      return error;
    }
    const result = super.handleResponse(status, headers, payload, requestData);
    if (result instanceof Error) {
      result.payload = payload;
      result.status = status;
    }
    switch (status) {
      case 401:
        this.service('current-user').reset();
        this.service('router').transitionTo('login');
        break;
      case 403:
        this.service('router').transitionTo('forbidden');
        break;
      case 404:
        this.service('toaster').error(NOT_FOUND_MESSAGE);
        break;
      case 500:
        this.service('toaster').error(SERVER_ERROR_MESSAGE);
        break;
    }
    return result instanceof Error ? result : new AdapterError([], `HTTP ${status}`);
  }
}
