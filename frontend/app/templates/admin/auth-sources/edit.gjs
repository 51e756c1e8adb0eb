import LdapForm from '../../../components/admin/ldap-form';

<template>
  <LdapForm
    @source={{@model}}
    @onSave={{@controller.save}}
    @onCancel={{@controller.cancel}}
  />
</template>
