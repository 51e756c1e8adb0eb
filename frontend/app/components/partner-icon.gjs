// The role icon of a partner: "pmicon-client", "pmicon-server" or
// "pmicon-clientserver"; nothing for a partner without a role.
export function partnerIconClass(isClient, isServer) {
  if (!isClient && !isServer) return '';
  return `pmicon-${isClient ? 'client' : ''}${isServer ? 'server' : ''}`;
}

<template>
  {{#if (partnerIconClass @isClient @isServer)}}
    <i class="pmicon {{partnerIconClass @isClient @isServer}}" ...attributes></i>
  {{/if}}
</template>
