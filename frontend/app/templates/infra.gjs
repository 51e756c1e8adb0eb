import AreaLayout from '../components/area-layout';
import PageHeading from '../components/page-heading';
import Sidebar from '../components/sidebars/infra';

<template>
  <AreaLayout>
    <:sidebar><Sidebar /></:sidebar>
    <:main>
      <PageHeading />
      {{outlet}}
    </:main>
  </AreaLayout>
</template>
