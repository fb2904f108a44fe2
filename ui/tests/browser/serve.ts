// Builds the interface and the widget gallery as for a release, and serves both on loopback.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, preview } from 'vite';
import type { TestProject } from 'vitest/node';

declare module 'vitest' {
  interface ProvidedContext {
    previewUrl: string;
  }
}

const policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; object-src 'none'";
const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default async function serve(project: TestProject) {
  const outDir = await mkdtemp(join(tmpdir(), 'orbiquill-ui-'));
  const config = { configFile: here('../../vite.config.ts'), logLevel: 'warn' } as const;

  process.env.NODE_ENV = 'production';
  await build({ ...config, root: here('../..'), build: { outDir, emptyOutDir: true } });
  await build({
    ...config,
    root: here('gallery'),
    base: './',
    build: {
      outDir: join(outDir, 'gallery'),
      emptyOutDir: true,
      rolldownOptions: {
        input: ['index.html', 'templates.html', 'environments.html', 'projects.html'].map((page) =>
          here(`gallery/${page}`),
        ),
      },
    },
  });

  const server = await preview({
    ...config,
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, headers: { 'Content-Security-Policy': policy } },
  });
  project.provide('previewUrl', server.resolvedUrls!.local[0]!);

  return async () => {
    await server.close();
    await rm(outDir, { recursive: true });
  };
}
