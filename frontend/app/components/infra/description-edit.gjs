import { on } from '@ember/modifier';
import { fn } from '@ember/helper';
import { action } from '@ember/object';
import { tracked } from '@glimmer/tracking';
import { t } from 'ember-intl';
import Nl2br from '../nl2br';

// The in-place edit of a record's description on the view screens. The
// state lives in the screen's controller, so that showing another record
// (the controller's reset) leaves the edit mode: Enregistrer saves the whole
// record and leaves the edit mode only when the save succeeded; Annuler and
// a reset during an edit bring the stored values back.
export class DescriptionEdit {
  @tracked editing = false;
  record = null;

  @action
  start(record) {
    this.record = record;
    this.editing = true;
  }

  @action
  input(event) {
    this.record.description = event.target.value;
  }

  @action
  async save() {
    try {
      await this.record.save();
    } catch {
      return;
    }
    this.editing = false;
  }

  @action
  cancel() {
    this.record?.rollback();
    this.editing = false;
  }

  reset() {
    if (this.editing) this.record?.rollback?.();
    this.record = null;
    this.editing = false;
  }
}

// `@edit` a DescriptionEdit, `@record` the record shown, `@label` the
// text area's label, `@canEdit` whether the edit link shows.
<template>
  {{#if @edit.editing}}
    <textarea class="form-control" rows="4" aria-label={{@label}} value={{@record.description}} data-test-description-input {{on "input" @edit.input}}></textarea>
    <button type="button" class="btn btn-primary btn-sm" data-test-description-save {{on "click" @edit.save}}>{{t "button.save"}}</button>
    <button type="button" class="btn btn-default btn-sm" data-test-description-cancel {{on "click" @edit.cancel}}>{{t "button.cancel"}}</button>
  {{else}}
    <Nl2br @value={{@record.description}} />
    {{#if @canEdit}}
      (<button type="button" class="btn btn-link pm-inline-link" data-test-description-edit {{on "click" (fn @edit.start @record)}}>{{t "button.edit"}}</button>)
    {{/if}}
  {{/if}}
</template>
