import Component from '@glimmer/component';
import { service } from '@ember/service';
import { action } from '@ember/object';
import { on } from '@ember/modifier';
import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';
import logo from '../images/logo.svg?url';
import replaceBootShell from '../modifiers/replace-boot-shell';
import AboutBox from './modal/about-box';

// The navigation bar: brand, the menu entries the user's rights allow, and
// the user's dropdown (or the about entry alone when anonymous).
export default class PmNavbar extends Component {
  @service currentUser;
  @service router;
  @service modal;
  @service store;

  get cu() {
    return this.currentUser;
  }

  get showInfra() {
    return ['site', 'route', 'partner', 'flow'].some((target) => this.cu.hasRight('*', target));
  }

  get showMonitoring() {
    return this.cu.hasRight('access', 'monitoring');
  }

  get showReports() {
    return this.cu.hasRight('access', 'reporting');
  }

  get showAdmin() {
    return this.cu.hasRight('*', 'administration');
  }

  get showInstall() {
    return this.cu.hasRight('install', 'installer');
  }

  @action about(event) {
    event?.preventDefault();
    this.modal.alert({ title: 'Plovo Manager', body: AboutBox, closeLabel: 'Close' });
  }

  // The login page at once, without waiting for the server.
  @action logout(event) {
    event?.preventDefault();
    this.cu.logout().catch(() => {});
    this.router.transitionTo('login');
  }

  <template>
    <nav class="navbar navbar-default navbar-fixed-top pm-navbar" {{replaceBootShell}}>
      <div class="container-fluid">
        <div class="navbar-header">
          <LinkTo @route="index" class="navbar-brand" data-test-brand>
            <img src={{logo}} alt="" />
            {{t "plovo-manager.title"}}
          </LinkTo>
        </div>
        <ul class="nav navbar-nav" data-test-menu>
          {{#unless this.cu.isAnonymous}}
            {{#if this.showInfra}}
              <li><LinkTo @route="infra" data-test-menu-entry="infra">{{t "infra.title"}}</LinkTo></li>
            {{/if}}
            {{#if this.showMonitoring}}
              <li><LinkTo @route="monitoring" data-test-menu-entry="monitoring">{{t "monitoring.title"}}</LinkTo></li>
            {{/if}}
            {{#if this.showReports}}
              <li><LinkTo @route="reports.main" data-test-menu-entry="reports">{{t "reports.title"}}</LinkTo></li>
            {{/if}}
            {{#if this.showAdmin}}
              <li><LinkTo @route="admin" data-test-menu-entry="admin">{{t "admin.title"}}</LinkTo></li>
            {{/if}}
            {{#if this.showInstall}}
              <li><LinkTo @route="install-conf" data-test-menu-entry="install-conf">{{t "deploy-configuration.title"}}</LinkTo></li>
            {{/if}}
          {{/unless}}
        </ul>
        <ul class="nav navbar-nav navbar-right">
          {{#if this.cu.isAnonymous}}
            <li><a href="#" data-test-about-link {{on "click" this.about}}>{{t "about.title"}}</a></li>
          {{else}}
            <li class="dropdown" data-test-user-menu>
              <a href="#" class="dropdown-toggle" data-toggle="dropdown" data-test-user-toggle>
                <i class="glyphicon glyphicon-user"></i>
                {{t "logged-as.label" login=this.cu.model.login}}
                <span class="caret"></span>
              </a>
              <ul class="dropdown-menu">
                <li><LinkTo @route="me" data-test-my-account>{{t "my-account.title"}}</LinkTo></li>
                <li role="separator" class="divider"></li>
                <li><a href="#" data-test-logout {{on "click" this.logout}}>{{t "log-out.label"}}</a></li>
                <li><a href="#" data-test-about-link {{on "click" this.about}}>{{t "about.title"}}</a></li>
              </ul>
            </li>
          {{/if}}
        </ul>
      </div>
    </nav>
  </template>
}
