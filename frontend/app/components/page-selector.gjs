import Component from '@glimmer/component';
import { on } from '@ember/modifier';

// The pager of a list: ‹, the page number (1 to the number of pages), " / "
// and the number of pages, ›. Every change is brought into range (page 1
// when there are no pages). Takes @list (a ListState) or @pagination
// {page, totalPages} with @onChange(page).
export function clampPage(value, totalPages) {
  const n = parseInt(value, 10);
  const total = Number(totalPages) || 0;
  if (total < 1 || Number.isNaN(n)) return 1;
  return Math.min(Math.max(n, 1), total);
}

export default class PageSelector extends Component {
  get pagination() {
    return this.args.list ? this.args.list.pagination : (this.args.pagination ?? { page: 1, totalPages: 0 });
  }

  get page() {
    return clampPage(this.pagination.page, this.pagination.totalPages);
  }

  go(page) {
    const next = clampPage(page, this.pagination.totalPages);
    if (this.args.list) this.args.list.setPage(next);
    else this.args.onChange?.(next);
    return next;
  }

  previous = () => this.go(this.page - 1);
  next = () => this.go(this.page + 1);
  typed = (event) => {
    if (event.target.value === '') return;
    const page = this.go(event.target.value);
    event.target.value = String(page);
  };

  <template>
    <nav class="pm-page-selector" data-test-page-selector>
      <ul class="pagination">
        <li><a href="#" aria-label="Previous" data-test-page-previous {{on "click" (preventing this.previous)}}><i class="glyphicon glyphicon-chevron-left"></i></a></li>
        <li class="pm-page-input">
          <span>
            <input type="number" step="1" min="1" max={{this.pagination.totalPages}} value={{this.page}} aria-label="Page" data-test-page-input {{on "change" this.typed}} />
            /
            <span data-test-page-count>{{this.pagination.totalPages}}</span>
          </span>
        </li>
        <li><a href="#" aria-label="Next" data-test-page-next {{on "click" (preventing this.next)}}><i class="glyphicon glyphicon-chevron-right"></i></a></li>
      </ul>
    </nav>
  </template>
}

function preventing(fn) {
  return (event) => {
    event.preventDefault();
    fn();
  };
}
