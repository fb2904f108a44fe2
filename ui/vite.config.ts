import { fileURLToPath } from 'node:url';
import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [vue({ features: { optionsAPI: false } })],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  // The package catalogue is read from the project's config folder.
  server: {
    port: 1420,
    strictPort: true,
    fs: { allow: ['.', '../config'].map((path) => fileURLToPath(new URL(path, import.meta.url))) },
  },
  build: {
    // The content-security policy admits media only as files of the application.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: 'vue', test: /node_modules\/(vue|@vue)\// },
            { name: 'shell', test: /src\/bridge\/shell\// },
            { name: 'lucide', test: /node_modules\/@lucide\// },
            { name: 'echarts', test: /node_modules\/(echarts|zrender)\// },
          ],
        },
      },
    },
  },
});
