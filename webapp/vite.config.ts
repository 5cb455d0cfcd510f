import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { resolve } from 'node:path';

// Qt 6.4's WebEngine is Chromium 102; the page is loaded from the client's
// resources, so every address in the bundle is relative.
export default defineConfig(({ mode }) => ({
  base: './',
  plugins: [react()],
  build: {
    target: 'chrome102',
    outDir: mode === 'e2e' ? 'dist-e2e' : 'dist',
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 600,
    rollupOptions: {
      input: {
        main: resolve(__dirname, 'index.html'),
        filePreview: resolve(__dirname, 'file-preview.html'),
      },
    },
  },
  worker: { format: 'es' },
  test: {
    environment: 'node',
    pool: 'threads',
    include: ['test/unit/**/*.test.{ts,tsx}'],
    setupFiles: ['test/unit/setup.ts'],
    // Mounting the editor in jsdom takes well under a second alone but several on a machine busy with
    // builds; the limit only guards against hangs.
    testTimeout: 20000,
  },
}));
