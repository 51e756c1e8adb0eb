// An area's layout: its sidebar in the sidebar column (hidden under 768
// pixels), then the heading and the screen in the main column.
<template>
  <div class="row">
    <div class="col-sm-3 col-md-2 pm-sidebar" data-test-sidebar>
      {{yield to="sidebar"}}
    </div>
    <div class="col-sm-9 col-md-10 pm-main">
      {{yield to="main"}}
    </div>
  </div>
</template>
