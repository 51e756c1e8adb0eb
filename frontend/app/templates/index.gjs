import { LinkTo } from '@ember/routing';
import { t } from 'ember-intl';

<template>
  <div class="pm-home" data-test-home>
    {{#each @controller.sections as |part|}}
      <section class="pm-home-section" data-test-home-section={{part.heading}}>
        <h3>{{t part.heading}}</h3>
        <div class="row">
          {{#each part.tiles as |tile|}}
            <div class="col-xs-6 col-sm-3 col-md-2">
              <LinkTo @route={{tile.route}} class="pm-tile" data-test-tile={{tile.route}}>
                {{#if tile.pm}}
                  <i class="pmicon pmicon-{{tile.pm}} pm-tile-icon"></i>
                {{else}}
                  <i class="glyphicon glyphicon-{{tile.icon}} pm-tile-icon"></i>
                {{/if}}
                <span class="pm-tile-caption">{{t tile.label}}</span>
              </LinkTo>
            </div>
          {{/each}}
        </div>
      </section>
    {{/each}}
  </div>
</template>
