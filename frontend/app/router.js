import EmberRouter from '@embroider/router';
import config from 'plovo-manager/config/environment';

export default class Router extends EmberRouter {
  location = config.locationType;
  rootURL = config.rootURL;
}

// The 44 screens; their guards are in utils/guards.js.
Router.map(function () {
  this.route('login');
  this.route('forbidden');
  this.route('me');
  this.route('install-conf');

  this.route('infra', function () {
    this.route('sites', function () {
      this.route('new');
      this.route('view', { path: '/:site_id' });
      this.route('edit', { path: '/:site_id/edit' });
    });
    this.route('links', function () {
      this.route('new');
      this.route('edit', { path: '/:link_id/edit' });
    });
    this.route('partners', function () {
      this.route('new');
      this.route('view', { path: '/:partner_id' });
      this.route('edit', { path: '/:partner_id/edit' });
    });
    this.route('flows', function () {
      this.route('new');
      this.route('view', { path: '/:flow_id' });
      this.route('edit', { path: '/:flow_id/edit' });
    });
  });

  this.route('admin', function () {
    this.route('audit');
    this.route('groups', function () {
      this.route('edit', { path: '/:group_id' });
    });
    this.route('users', function () {
      this.route('new');
      this.route('edit', { path: '/:user_id/edit' });
    });
    this.route('auth-sources', function () {
      this.route('new');
      this.route('edit', { path: '/:ldap_id/edit' });
    });
    this.route('flow_params', function () {
      this.route('new');
      this.route('edit', { path: '/:flow_param_id/edit' });
    });
    this.route('templates', function () {
      this.route('new');
      this.route('edit', { path: '/:template_id/edit' });
    });
  });

  this.route('monitoring', function () {
    this.route('status');
    this.route('active');
    this.route('history');
    this.route('transfers');
  });

  this.route('reports', function () {
    this.route('main');
  });

  // Any other address shows the home page.
  this.route('not-found', { path: '/*path' });
});
