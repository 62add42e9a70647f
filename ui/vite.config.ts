import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

// The host embeds exactly three files: index.html, app.css and app.js.
// Fonts and images are inlined into the style sheet so nothing else is fetched.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: '',
    cssCodeSplit: false,
    assetsInlineLimit: () => true,
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'app.js',
        assetFileNames: 'app.[ext]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'page-tests/**'],
    setupFiles: ['./test-setup.ts'],
    // CI runs these beside other suites on two cores: a test may take many
    // times its quiet-machine duration without being wrong.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    expect: { poll: { timeout: 20_000 } },
  },
});
