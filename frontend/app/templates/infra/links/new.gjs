import LinkForm from '../../../components/infra/link-form';

<template><LinkForm @controller={{@controller}} /></template>
