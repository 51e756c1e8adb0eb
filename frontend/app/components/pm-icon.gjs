// A product icon (flow, partner, site, admin, group, route, clientserver,
// site2, flow2, client, server, key): <PmIcon @icon="site2" />.
<template><i class="pmicon pmicon-{{@icon}}" ...attributes></i></template>
