import { useLegacyStore } from '@warp-drive/legacy';
import { JSONAPICache } from '@warp-drive/json-api';

// The legacy store with the REST adapter of app/adapters/application.js.
const Store = useLegacyStore({
  linksMode: false,
  legacyRequests: true,
  modelFragments: false,
  cache: JSONAPICache,
  handlers: [],
  schemas: [],
});

export default Store;
