import TemplateEditor from '../../../components/admin/template-editor';

<template><TemplateEditor @controller={{@controller}} /></template>
