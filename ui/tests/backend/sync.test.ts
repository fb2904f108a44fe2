// The settings window's Sync tab against the real backend and a lab's package server on loopback.
import { once } from 'node:events';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { expect, it, onTestFinished } from 'vitest';
import { startBackend } from '../support/backend';
import { useChromium } from '../support/chromium';

const newPage = useChromium();
const stored = { theme: 'light', language: 'en-US', welcome_completed: true, auto_check_update: false };

/** Serves `body` with an entity tag, and 304 to a request that names it. */
async function servePackage(body: string) {
  const seen: (string | undefined)[] = [];
  const server = createServer((request, response) => {
    seen.push(request.headers['if-none-match']);
    if (request.headers['if-none-match'] === '"v1"') {
      response.statusCode = 304;
      return response.end();
    }
    response.setHeader('etag', '"v1"');
    response.end(body);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  onTestFinished(() => new Promise<void>((resolve) => server.close(() => resolve())));
  return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/orbiquill_lab_sync.oqs`, seen };
}

it('exports the lab package and imports one, then finds it unchanged', async () => {
  const backend = await startBackend(stored);
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  const [settings] = await Promise.all([
    page.waitForEvent('popup'),
    page.getByRole('button', { name: 'Settings' }).click(),
  ]);
  await settings.getByRole('tab', { name: 'Sync' }).click();

  await settings.getByRole('button', { name: 'Export', exact: true }).click();
  await settings.getByText('Exported', { exact: true }).waitFor();
  const exported = await settings.evaluate(async () => {
    const reply = await window.__ORBIQUILL_TRANSPORT__!.invoke('export_lab_config_cmd', {
      payload: { outputPath: null, saveToDownloads: true, language: 'en-US' },
    });
    return reply.ok ? (reply.value as { outputPath: string }) : Promise.reject(reply.error);
  });
  const server = await servePackage(await readFile(exported.outputPath, 'utf8'));

  const field = settings.getByRole('textbox', { name: 'Import Sync Bundle' });
  await field.fill('   ');
  expect(await settings.getByRole('button', { name: 'Import', exact: true }).isDisabled()).toBe(true);
  await field.press('Enter');
  await settings.getByText('Enter a subscription URL').waitFor();

  await field.fill(server.url);
  await field.press('Enter');
  await settings.getByText(/^Synced \(\d+ templates, \d+ env tasks\)$/).waitFor();
  await settings.getByRole('button', { name: 'Import', exact: true }).click();
  await settings.getByText('Already up to date').waitFor();
  expect(server.seen).toEqual([undefined, '"v1"']);

  await settings.getByRole('button', { name: 'One-Click Migrate' }).click();
  await settings.getByText('Migration pack exported').waitFor();
});
