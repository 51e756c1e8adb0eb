// The body of the dialog that regenerates every partner's password.
<template>
  <h4 data-test-regenerate-heading>Regénération de mot de passe</h4>
  <p data-test-regenerate-warning>Ces modifications seront appliquées lors du prochain déploiement des configurations. Continuer ?</p>
</template>
