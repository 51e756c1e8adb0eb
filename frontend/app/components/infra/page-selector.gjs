import { on } from '@ember/modifier';

// The pages of a list state: previous, the page number (typed pages are
// brought into range), " / " and the number of pages, next.
const clamp = (list, n) => {
  const page = parseInt(n, 10);
  const last = list.totalPages || 1;
  return Math.min(Math.max(Number.isNaN(page) ? 1 : page, 1), last);
};
const go = (list, delta) => () => list.setPage(clamp(list, list.pagination.page + delta));
const typed = (list) => (event) => {
  const page = clamp(list, event.target.value);
  list.setPage(page);
  event.target.value = page;
};

<template>
  <div class="pm-page-selector form-inline" data-test-pages>
    <button type="button" class="btn btn-default btn-sm" data-test-page-prev {{on "click" (go @list -1)}}><i class="glyphicon glyphicon-chevron-left"></i></button>
    <input type="number" class="form-control input-sm" aria-label="page" min="1" max={{@list.totalPages}} step="1" value={{@list.pagination.page}} data-test-page {{on "change" (typed @list)}} />
    <span data-test-page-count> / {{@list.totalPages}}</span>
    <button type="button" class="btn btn-default btn-sm" data-test-page-next {{on "click" (go @list 1)}}><i class="glyphicon glyphicon-chevron-right"></i></button>
  </div>
</template>
