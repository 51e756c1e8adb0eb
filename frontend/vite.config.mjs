import { defineConfig } from 'vite';
import { extensions, classicEmberSupport, ember } from '@embroider/vite';
import { babel } from '@rollup/plugin-babel';
import { createRequire } from 'node:module';
import { startPage } from './lib/start-page.mjs';

const require = createRequire(import.meta.url);

export default defineConfig({
  resolve: {
    alias: [
      // The date-time picker require()s moment: it must get moment's
      // CommonJS build, not the ES module namespace.
      { find: /^moment$/, replacement: require.resolve('moment/moment.js') },
    ],
  },
  build: {
    // Lists every file with its raw and gzip size.
    reportCompressedSize: true,
    chunkSizeWarningLimit: 2500,
  },
  plugins: [
    classicEmberSupport(),
    ember(),
    babel({
      babelHelpers: 'runtime',
      extensions,
    }),
    startPage(),
  ],
});
