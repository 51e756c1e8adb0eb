import { module, test } from 'qunit';
import { splitMode, joinMode, swapped, TemplateDraft } from 'plovo-manager/utils/template-draft';

module('Unit | Utility | template draft', function () {
  test('a mode reads as its list entry and two boxes, and is rebuilt from them', function (assert) {
    for (const [mode, parts, rebuilt] of [
      ['recvthrough+md5', { base: 'recv', through: true, md5: true }, 'recvthrough+md5'],
      ['sendthrough', { base: 'send', through: true, md5: false }, 'sendthrough'],
      ['auto+md5', { base: 'auto', through: false, md5: true }, 'auto+md5'],
      ['', { base: 'auto', through: false, md5: false }, 'auto'],
      [null, { base: 'auto', through: false, md5: false }, 'auto'],
      ['push+md5', { base: 'auto', through: false, md5: true }, 'auto+md5'],
      ['re', { base: 'auto', through: false, md5: false }, 'auto'],
    ]) {
      assert.deepEqual(splitMode(mode), parts, `${mode}`);
      assert.strictEqual(joinMode(splitMode(mode)), rebuilt, `${mode} rebuilt`);
    }
  });

  test('a swap exchanges neighbours and leaves the ends alone', function (assert) {
    const list = ['a', 'b', 'c'];
    for (const [index, dir, expected] of [
      [0, 'up', list],
      [2, 'down', list],
      [-1, 'down', list],
      [0, 'down', ['b', 'a', 'c']],
      [2, 'up', ['a', 'c', 'b']],
    ]) {
      assert.deepEqual(swapped(list, index, dir), expected, `${index} ${dir}`);
    }
    assert.deepEqual(list, ['a', 'b', 'c'], 'the list itself is untouched');
  });

  test('a deleted rule or task no longer holds the focus', function (assert) {
    const draft = new TemplateDraft([{ name: 'a', mode: 'auto' }, { name: 'b', mode: 'auto' }], ['COPY']);
    const [a, b] = draft.rules;
    const pre = a.sides[0].phases[0];
    draft.addTask(pre, 'x');
    assert.strictEqual(pre.tasks[0].type, 'COPY', 'an unlisted type takes the first');
    draft.focused = pre;
    draft.deleteRule(b);
    assert.strictEqual(draft.focused, pre, 'another rule went');
    draft.deleteRule(a);
    assert.strictEqual(draft.focused, null);
  });
});
