// A dialog body of plain lines of text (@data.lines), headed by
// @data.heading when given; every line is written as text.
<template>
  {{#if @data.heading}}
    <h4>{{@data.heading}}</h4>
  {{/if}}
  {{#each @data.lines as |line|}}
    {{#if line}}
      <p class={{@data.lineClass}}>{{line}}</p>
    {{/if}}
  {{/each}}
</template>
