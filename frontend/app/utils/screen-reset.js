import Route from '@ember/routing/route';

function paramsKey(routeInfo) {
  return JSON.stringify(routeInfo?.params ?? {});
}

function routeInfoFor(leaf, name) {
  for (let r = leaf; r; r = r.parent) if (r.name === name) return r;
  return null;
}

// A screen's controller `reset()` runs when its route is left, or entered
// again with other dynamic segments (edit/1 to edit/2), from the route's
// resetController hook: the router calls it before the next screen's
// setupController, while the controller still holds the record being left.
// A model read again for a query parameter alone keeps the screen's state.
export function installScreenReset() {
  Route.reopen({
    resetController(controller, isExiting, transition) {
      this._super(controller, isExiting, transition);
      if (typeof controller?.reset !== 'function') return;
      if (!isExiting && transition) {
        const from = routeInfoFor(transition.from, this.routeName);
        const to = routeInfoFor(transition.to, this.routeName);
        if (from && to && paramsKey(from) === paramsKey(to)) return;
      }
      controller.reset();
    },
  });
}
