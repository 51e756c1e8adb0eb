// A Glyphicon: <BsIcon @icon="user" />.
<template><i class="glyphicon glyphicon-{{@icon}}" ...attributes></i></template>
