import { t } from 'ember-intl';

// The body of the dialog that regenerates one partner's password.
<template>
  <p data-test-regenerate-warning>{{t "infra.partners.regenerate-all-passwords.warning"}}</p>
</template>
