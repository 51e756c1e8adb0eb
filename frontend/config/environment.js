'use strict';

module.exports = function (environment) {
  const ENV = {
    modulePrefix: 'plovo-manager',
    environment,
    rootURL: '/',
    locationType: 'history',
    EmberENV: {
      EXTEND_PROTOTYPES: false,
      FEATURES: {},
    },

    APP: {
      name: 'plovo-manager',
      // The console writes its own version text here when it serves the
      // start page (the number, "+" and 8 digits of the commit).
      version: '{{.AppVersion}}',
    },
  };

  if (environment === 'test') {
    ENV.locationType = 'none';
    ENV.APP.version = '0.0.0+00000000';
    ENV.APP.LOG_ACTIVE_GENERATION = false;
    ENV.APP.LOG_VIEW_LOOKUPS = false;
    ENV.APP.rootElement = '#ember-testing';
    ENV.APP.autoboot = false;
  }

  return ENV;
};
