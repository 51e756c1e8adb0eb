// Passwords drawn from the browser's cryptographic source. Each character
// is taken by rejection sampling, so every one of the alphabet is equally
// likely (a plain modulo would favour the first ones).
const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const UPPER = LOWER.toUpperCase();
const DIGITS = '0123456789';
const SIGNS = '!@#$%^&*()_+{}:"<>?|[];\',./`~';
export const PASSWORD_ALPHABET = LOWER + UPPER + DIGITS + SIGNS;

// An unbiased integer in [0, n) for n <= 256.
function randomBelow(n) {
  const limit = 256 - (256 % n);
  const buf = new Uint8Array(16);
  for (;;) {
    crypto.getRandomValues(buf);
    for (const b of buf) if (b < limit) return b % n;
  }
}

export function genRandomPassword(length = 10) {
  let out = '';
  for (let i = 0; i < length; i++) out += PASSWORD_ALPHABET[randomBelow(PASSWORD_ALPHABET.length)];
  return out;
}

// A new user's password: 10 letters and digits, each drawn from the codes
// 33 to 126 with the punctuation codes skipped.
function isAlnum(code) {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

export function passwordAutogen(length = 10) {
  let out = '';
  while (out.length < length) {
    const code = 33 + randomBelow(94);
    if (isAlnum(code)) out += String.fromCharCode(code);
  }
  return out;
}
