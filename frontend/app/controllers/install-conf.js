import Controller from '@ember/controller';
import { service } from '@ember/service';
import { tracked } from '@glimmer/tracking';
import { action } from '@ember/object';
import { request } from '../utils/ajax';

export const POLL_MS = 2000;

// The deployment console: a start, then a poll 2 s after each answer until
// "done" (a poll is never sent after "done", so a late answer cannot turn a
// good run red). A failed request changes nothing.
export default class InstallConfController extends Controller {
  @service intl;
  @service currentUser;

  @tracked output = '';
  @tracked state = 'neutral'; // neutral, error, success
  @tracked running = false;
  jobId = null;
  timer = null;

  get title() {
    return this.intl.t('deploy-configuration.title');
  }

  get canStart() {
    return this.currentUser.hasRight('install', 'installer');
  }

  get outputClass() {
    return this.state === 'error' ? 'well-error' : this.state === 'success' ? 'well-success' : '';
  }

  @action back() {
    window.history.back();
  }

  @action async start() {
    let answer;
    try {
      answer = await request('/api/install-conf');
    } catch {
      return;
    }
    this.handle(answer);
  }

  handle(answer) {
    if (!answer || typeof answer !== 'object' || this.isDestroyed) return;
    switch (answer.state) {
      case 'started':
        this.output = '';
        this.state = 'neutral';
        this.running = true;
        this.jobId = answer.id;
        this.schedule();
        break;
      case 'running':
        this.append(answer.message);
        this.schedule();
        break;
      case 'done':
        this.stop();
        this.state = answer.error === null ? 'success' : 'error';
        this.append(answer.message);
        break;
      default:
        if (this.running) this.schedule();
    }
  }

  schedule() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.poll(), POLL_MS);
  }

  async poll() {
    if (!this.running) return;
    let answer;
    try {
      answer = await request('/api/install-conf', { query: { id: this.jobId } });
    } catch {
      if (this.running) this.schedule();
      return;
    }
    if (this.running) this.handle(answer);
  }

  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    this.running = false;
  }

  append(message) {
    if (message === undefined || message === null || message === '') return;
    this.output += String(message);
    Promise.resolve().then(() => {
      const area = document.querySelector('[data-test-console-output]');
      if (area) area.scrollTop = area.scrollHeight;
    });
  }

  willDestroy() {
    super.willDestroy();
    this.stop();
  }
}
