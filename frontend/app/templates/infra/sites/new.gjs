import { fn } from '@ember/helper';
import { on } from '@ember/modifier';
import { t } from 'ember-intl';
import FormField from '../../../components/form-field';
import TextInput from '../../../components/infra/text-input';
import TextArea from '../../../components/infra/text-area';

<template>
  <form class="form-horizontal" data-test-site-form {{on "submit" @controller.save}}>
    <fieldset>
      <legend>{{t "infra.sites.groups.general-informations"}}</legend>
      <FormField @name="name" @label={{t "infra.sites.name.label"}} @required={{true}} @errors={{@controller.model.errors}} as |id|>
        <TextInput @id={{id}} @value={{@controller.model.name}} @required={{true}} @onChange={{fn @controller.set "name"}} />
      </FormField>
      <FormField @name="description" @label={{t "infra.sites.description.label"}} @errors={{@controller.model.errors}} as |id|>
        <TextArea @id={{id}} @value={{@controller.model.description}} @onChange={{fn @controller.set "description"}} />
      </FormField>
    </fieldset>
    <div class="form-group">
      <div class="col-sm-offset-2 col-sm-6">
        <button type="submit" class="btn btn-primary" data-test-save>{{t "button.save"}}</button>
        <button type="button" class="btn btn-default" data-test-cancel {{on "click" @controller.cancel}}>{{t "button.cancel"}}</button>
      </div>
    </div>
  </form>
</template>
