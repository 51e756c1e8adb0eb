import FlowParamForm from '../../../components/admin/flow-param-form';

<template><FlowParamForm @controller={{@controller}} /></template>
