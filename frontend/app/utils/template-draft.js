import { tracked } from '@glimmer/tracking';

// The editable form of a template's rules: a tree of rules, their sender
// and receiver sides, each side's pre, post and error task lists. The tree
// nodes carry their own expansion; the draft carries the focused node.
// `toJSON` gives the rules as the console stores them.

export const MODES = ['auto', 'send', 'recv'];
export const SIDES = ['sender', 'receiver'];
export const PHASES = ['pre', 'post', 'error'];

// A mode is "auto", "send" or "recv", then "through", then "+md5". The
// list shows its first four characters (an unlisted start reads "auto").
export function splitMode(mode) {
  const text = typeof mode === 'string' ? mode : '';
  const head = text.slice(0, 4);
  return {
    base: MODES.includes(head) ? head : 'auto',
    through: text.includes('through'),
    md5: text.includes('+md5'),
  };
}

export function joinMode({ base, through, md5 }) {
  return `${base}${through ? 'through' : ''}${md5 ? '+md5' : ''}`;
}

// The list with the element at `index` exchanged with its neighbour in
// direction `dir` ("up" or "down"); the same list at the ends.
export function swapped(list, index, dir) {
  const other = dir === 'up' ? index - 1 : index + 1;
  if (index < 0 || other < 0 || other >= list.length) return list;
  const copy = [...list];
  [copy[index], copy[other]] = [copy[other], copy[index]];
  return copy;
}

export class TaskNode {
  kind = 'task';
  @tracked type;
  @tracked path;
  @tracked delay;
  @tracked when;

  // A type the list does not hold takes the list's first type. Unset
  // paths and conditions stay unset (null) until typed.
  constructor(task, types) {
    const type = task?.type ?? '';
    this.type = types.length && !types.includes(type) ? types[0] : type;
    this.path = task?.path ?? null;
    const delay = parseInt(task?.delay, 10);
    this.delay = Number.isNaN(delay) ? 0 : delay;
    this.when = task?.when ?? null;
  }

  toJSON() {
    return { type: this.type, path: this.path, delay: this.delay ?? 0, when: this.when };
  }
}

export class PhaseNode {
  kind = 'phase';
  @tracked tasks;
  @tracked expanded = false;

  constructor(name, tasks, types) {
    this.name = name;
    this.tasks = (Array.isArray(tasks) ? tasks : []).map((t) => new TaskNode(t, types));
  }
}

export class SideNode {
  kind = 'side';
  @tracked expanded = false;

  constructor(name, side, types) {
    this.name = name;
    this.phases = PHASES.map((p) => new PhaseNode(p, side?.[p], types));
  }

  toJSON() {
    return Object.fromEntries(this.phases.map((p) => [p.name, p.tasks.map((t) => t.toJSON())]));
  }
}

export class RuleNode {
  kind = 'rule';
  @tracked name;
  @tracked mode;
  @tracked when;
  @tracked expanded = false;

  // An empty or unlisted mode takes "auto" (with its through and md5 parts).
  constructor(rule, types) {
    this.name = rule?.name ?? '';
    const parts = splitMode(rule?.mode);
    this.mode = MODES.includes(String(rule?.mode ?? '').slice(0, 4)) ? rule.mode : joinMode(parts);
    this.when = rule?.when ?? null;
    this.sides = SIDES.map((s) => new SideNode(s, rule?.tasks?.[s], types));
  }

  get parts() {
    return splitMode(this.mode);
  }

  // A change of the list or of a box rebuilds the mode.
  setMode(change) {
    this.mode = joinMode({ ...this.parts, ...change });
  }

  toJSON() {
    return {
      name: this.name,
      mode: this.mode,
      when: this.when,
      tasks: Object.fromEntries(this.sides.map((s) => [s.name, s.toJSON()])),
    };
  }
}

export class TemplateDraft {
  @tracked rules;
  @tracked focused = null;

  constructor(rules, types) {
    this.types = types;
    this.rules = (Array.isArray(rules) ? rules : []).map((r) => new RuleNode(r, types));
  }

  addRule(name) {
    this.rules = [...this.rules, new RuleNode({ name, mode: 'auto', when: 'default' }, this.types)];
  }

  moveRule(rule, dir) {
    this.rules = swapped(this.rules, this.rules.indexOf(rule), dir);
  }

  deleteRule(rule) {
    this.rules = this.rules.filter((r) => r !== rule);
    if (this.focused && !this.holds(this.focused)) this.focused = null;
  }

  addTask(phase, type) {
    phase.tasks = [...phase.tasks, new TaskNode({ type, path: '', delay: 0, when: '' }, this.types)];
  }

  moveTask(phase, task, dir) {
    phase.tasks = swapped(phase.tasks, phase.tasks.indexOf(task), dir);
  }

  deleteTask(phase, task) {
    phase.tasks = phase.tasks.filter((t) => t !== task);
    if (this.focused === task) this.focused = null;
  }

  // Whether the node is still part of the tree.
  holds(node) {
    return this.rules.some(
      (r) =>
        r === node ||
        r.sides.some((s) => s === node || s.phases.some((p) => p === node || p.tasks.includes(node))),
    );
  }

  toJSON() {
    return this.rules.map((r) => r.toJSON());
  }
}
