import Modifier from 'ember-modifier';
import { registerDestructor } from '@ember/destroyable';
import { waitForPromise } from '@ember/test-waiters';
import moment from 'moment';
import jQuery from '../vendor/jquery-global';
import '../styles/supervision.css';

// Two French date-time pickers, from and to. Closing the first makes its
// date the second's earliest; with `round` (a Moment unit) the first date
// goes to the start of its unit and the second to the end. The selections
// are Date values (or null) given back through onFromChange/onToChange.
//
//   <DaterangePicker @fromSelection={{..}} @toSelection={{..}} @round="day"
//     @sideBySide={{true}} @onFromChange={{..}} @onToChange={{..}} />

function sameInstant(shown, value) {
  if (!shown && !value) return true;
  if (!shown || !value) return false;
  return shown.valueOf() === moment(value).valueOf();
}

function toDate(m) {
  return m ? m.toDate() : null;
}

class RangePickers extends Modifier {
  element = null;
  round = null;
  callbacks = {};

  modify(element, _positional, named) {
    this.callbacks = named;
    if (!this.element) {
      this.install(element, named);
      return;
    }
    this.to.minDate(false);
    this.follow(this.from, named.fromSelection);
    this.follow(this.to, named.toSelection);
    this.limitTo(named.fromSelection);
    if (named.round !== this.round) {
      this.round = named.round;
      if (named.round) this.roundBoth(named);
    }
  }

  install(element, named) {
    this.element = element;
    this.round = named.round;
    const $ = jQuery;
    const [fromInput, toInput] = element.querySelectorAll('input');
    const locale = moment.localeData('fr') ? 'fr' : moment.locale();
    const options = { locale, useCurrent: false };
    $(fromInput).datetimepicker({
      ...options,
      sideBySide: Boolean(named.sideBySide),
      defaultDate: named.fromSelection ? moment(named.fromSelection) : false,
    });
    $(toInput).datetimepicker({
      ...options,
      defaultDate: named.toSelection ? moment(named.toSelection) : false,
    });
    this.from = $(fromInput).data('DateTimePicker');
    this.to = $(toInput).data('DateTimePicker');
    if (named.fromSelection) this.to.minDate(moment(named.fromSelection));

    $(fromInput).on('dp.hide', () => this.fromClosed());
    $(toInput).on('dp.hide', () => this.toClosed());
    registerDestructor(this, () => {
      this.from.destroy();
      this.to.destroy();
    });
  }

  fromClosed() {
    let date = this.from.date();
    if (date) {
      date = date.clone();
      if (this.callbacks.round) date.startOf(this.callbacks.round);
      this.to.minDate(date);
      if (!sameInstant(this.from.date(), date)) this.from.date(date);
    }
    this.callbacks.onFromChange?.(toDate(date));
  }

  toClosed() {
    let date = this.to.date();
    if (date) {
      date = date.clone();
      if (this.callbacks.round) date.endOf(this.callbacks.round);
      if (!sameInstant(this.to.date(), date)) this.to.date(date);
    }
    this.callbacks.onToChange?.(toDate(date));
  }

  // A picker showing a date takes an outside change; an empty one stays
  // empty.
  follow(picker, value) {
    const shown = picker.date();
    if (!shown || sameInstant(shown, value)) return;
    picker.date(value ? moment(value) : null);
  }

  // The second picker starts no earlier than the first selection, unless it
  // already shows an earlier date.
  limitTo(from) {
    const to = this.to.date();
    if (from && (!to || !to.isBefore(from))) this.to.minDate(moment(from));
    else this.to.minDate(false);
  }

  roundBoth(named) {
    const unit = named.round;
    const from = named.fromSelection ? moment(named.fromSelection).startOf(unit) : null;
    const to = named.toSelection ? moment(named.toSelection).endOf(unit) : null;
    if (from && this.from.date()) this.from.date(from);
    if (to && this.to.date()) this.to.date(to);
    // The selections belong to the caller's state, already read by this
    // render: set them once it is over.
    waitForPromise(
      Promise.resolve().then(() => {
        if (from) named.onFromChange?.(from.toDate());
        if (to) named.onToChange?.(to.toDate());
      }),
    );
  }
}

<template>
  <div
    class="pm-daterange"
    {{RangePickers
      fromSelection=@fromSelection
      toSelection=@toSelection
      round=@round
      sideBySide=@sideBySide
      onFromChange=@onFromChange
      onToChange=@onToChange
    }}
    ...attributes
  >
    <label class="pm-daterange-input">
      <input type="text" class="form-control" data-test-from />
    </label>
    <span class="pm-daterange-arrow glyphicon glyphicon-arrow-right"></span>
    <label class="pm-daterange-input">
      <input type="text" class="form-control" data-test-to />
    </label>
  </div>
</template>
