import Component from '@glimmer/component';
import { service } from '@ember/service';

// The page heading: the screen's title, none when it is empty.
export default class PageHeading extends Component {
  @service frame;

  <template>
    {{#if this.frame.title}}
      <h1 class="page-header pm-heading" data-test-heading>{{this.frame.title}}</h1>
    {{/if}}
  </template>
}
