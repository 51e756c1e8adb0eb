// A text shown line by line: each line break (CR LF, CR or LF) becomes a
// line-break element; the lines are text, never markup.
export function nl2brLines(...args) {
  if (args.length !== 1) throw new Error(`Use one argument, value. got ${args.length}`);
  const [value] = args;
  if (value === null || value === undefined || value === '') return [];
  return String(value).split(/\r\n|\r|\n/);
}

<template>
  {{#each (nl2brLines @value) as |line index|}}{{#if index}}<br />{{/if}}{{line}}{{/each}}
</template>
