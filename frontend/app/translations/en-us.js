export default {
  'plovo-manager': { title: 'PlovoManager' },
  loading: { label: 'Loading...' },
};
