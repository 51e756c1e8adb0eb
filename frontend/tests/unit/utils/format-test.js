import { module, test } from 'qunit';
import { filesize, speed, humantime, prettify, partnerIconClass } from 'plovo-manager/utils/format';
import { genRandomPassword, passwordAutogen, PASSWORD_ALPHABET } from 'plovo-manager/utils/password';
import { formatNumber, formatTimeAxis } from 'plovo-manager/utils/locale';
import { formatDate } from 'plovo-manager/helpers/date';

module('Unit | Utility | format', function () {
  test('filesize, speed, humantime', function (assert) {
    const sizes = [
      [1024, '1024.0 o'],
      [1025, '1.0 Ko'],
      [1536, '1.5 Ko'],
      [0, '0.1 o'],
      [1048576, '1024.0 Ko'],
      [1099511627777, '1.0 To'],
      [2 ** 50 + 1, '1.0Po'],
    ];
    for (const [bytes, text] of sizes) assert.strictEqual(filesize(bytes), text, String(bytes));
    assert.strictEqual(speed(2048), '2.0 Ko/s');
    const times = [
      [3661, '1h 1m 1s'],
      [3600, '1h 0s'],
      [59, '59s'],
      [0, '0s'],
      [90000, '25h 0m 0s'],
    ];
    for (const [s, text] of times) assert.strictEqual(humantime(s), text, String(s));
  });

  test('prettify and partnerIconClass', function (assert) {
    assert.strictEqual(prettify('fr', 'flow_param'), 'Paramètre de flux');
    assert.strictEqual(prettify('fr', 'install'), 'Installer');
    assert.strictEqual(prettify('en', 'choice'), 'Choice');
    assert.strictEqual(prettify('fr', 'xyz'), 'Xyz');
    assert.strictEqual(partnerIconClass(false, false), '');
    assert.strictEqual(partnerIconClass(true, true), 'pmicon-clientserver');
    assert.strictEqual(partnerIconClass(true, false), 'pmicon-client');
    assert.strictEqual(partnerIconClass(false, true), 'pmicon-server');
  });

  test('passwords: lengths and alphabets', function (assert) {
    assert.strictEqual(PASSWORD_ALPHABET.length, 91);
    const p = genRandomPassword(15);
    assert.strictEqual(p.length, 15);
    assert.strictEqual(genRandomPassword().length, 10);
    assert.true([...p].every((c) => PASSWORD_ALPHABET.includes(c)));
    const seen = new Set();
    for (let i = 0; i < 200; i++) for (const c of genRandomPassword(20)) seen.add(c);
    assert.true(seen.size > 85, `${seen.size} distinct characters drawn`);
    for (let i = 0; i < 20; i++) assert.true(/^[A-Za-z0-9]{10}$/.test(passwordAutogen()));
  });

  test('French numbers, dates and the time axis', function (assert) {
    assert.strictEqual(formatNumber(1234567.5), '1 234 567,5');
    assert.strictEqual(formatNumber(0.1234, ',.2%'), '12,34%');
    assert.strictEqual(formatDate(null), 'Invalid date');
    assert.strictEqual(formatDate(undefined), 'Invalid date');
    assert.strictEqual(formatDate(new Date(2024, 2, 5, 9, 8, 7)), '05/03/2024 09:08:07');
    assert.strictEqual(formatTimeAxis(new Date(2024, 0, 1)), '2024');
    assert.strictEqual(formatTimeAxis(new Date(2024, 2, 1)), 'mars');
    assert.strictEqual(formatTimeAxis(new Date(2024, 2, 5)), 'mar. 05');
    assert.strictEqual(formatTimeAxis(new Date(2024, 2, 5, 14)), '02 PM');
  });
});
