import FlowForm from '../../../components/infra/flow-form';

<template><FlowForm @controller={{@controller}} /></template>
