import PartnerForm from '../../../components/infra/partner-form';

<template><PartnerForm @controller={{@controller}} /></template>
