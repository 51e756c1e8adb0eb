import Service, { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { getOwner } from '@ember/owner';
import { refusal, routeChain } from '../utils/guards';

export const DEFAULT_TITLE = 'Default title';

function paramsKey(routeInfo) {
  return JSON.stringify(routeInfo?.params ?? {});
}

// The page frame's state: the heading (the screen controller's `title`,
// read when the screen is entered), the loading overlay, and the route
// guards applied to every transition (screen resets: utils/screen-reset.js).
export default class FrameService extends Service {
  @service router;
  @service currentUser;

  @tracked title = '';
  @tracked loading = null;
  @tracked routeName = '';
  started = false;

  start() {
    if (this.started) return;
    this.started = true;
    this.router.on('routeWillChange', this.willChange);
    this.router.on('routeDidChange', this.didChange);
  }

  willDestroy() {
    super.willDestroy();
    if (this.started) {
      this.router.off('routeWillChange', this.willChange);
      this.router.off('routeDidChange', this.didChange);
    }
  }

  // Where the guards send the transition's target: null, "login" or "forbidden".
  refusalFor(transition) {
    if (!transition.to) return null;
    return refusal(routeChain(transition.to), this.currentUser);
  }

  willChange = (transition) => {
    if (!transition.to || transition.isAborted) return;
    const where = this.refusalFor(transition);
    if (where && transition.to.name !== where) {
      transition.abort();
      this.router.transitionTo(where);
      return;
    }
    if (transition.from && transition.from.name === transition.to.name && paramsKey(transition.from) === paramsKey(transition.to)) {
      return;
    }
    this.loading = transition;
    const done = () => {
      if (this.loading === transition) this.loading = null;
    };
    transition.promise?.then(done, done);
  };

  didChange = (transition) => {
    if (this.loading === transition) this.loading = null;
    const to = transition.to;
    if (!to) return;
    this.routeName = to.name;
    if (transition.from && transition.from.name === to.name && paramsKey(transition.from) === paramsKey(to)) {
      return;
    }
    this.title = this.titleOf(to.name);
  };

  titleOf(routeName) {
    const controller = getOwner(this).lookup(`controller:${routeName}`);
    if (!controller) return DEFAULT_TITLE;
    const title = controller.title;
    return title === undefined || title === null ? DEFAULT_TITLE : String(title);
  }

  // The screens outside the four areas show the heading in the frame; the
  // areas show it in their main column.
  get inArea() {
    return /^(infra|admin|monitoring|reports)(\.|$)/.test(this.routeName);
  }
}
