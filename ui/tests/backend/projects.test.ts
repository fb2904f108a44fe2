// The Projects view, the create-project dialog and the project tabs against the real backend and the Google fake.
import { expect, it } from 'vitest';
import { startBackend } from '../support/backend';
import { saveScreenshot, useChromium } from '../support/chromium';
import { startGoogleFake } from '../support/google-fake';

const newPage = useChromium();
const stored = { theme: 'light', language: 'en-US', welcome_completed: true };

async function openProjects({ signedIn = true } = {}) {
  const fake = await startGoogleFake();
  const backend = await startBackend(stored, {
    toolchain: 'installed',
    env: fake.env,
    files: signedIn ? fake.signedInFiles : {},
  });
  const page = await newPage({ viewport: { width: 1440, height: 860 }, reducedMotion: 'reduce' });
  await page.goto(backend.url);
  await page.locator('.app-panel--dashboard-ready .dashboard').waitFor();
  await page.getByText('Projects', { exact: true }).first().click();
  return { fake, backend, page };
}

async function showProjects(page: Awaited<ReturnType<typeof openProjects>>['page']) {
  await page.getByText('Which stretch of space-time shall we cross today?').waitFor();
  await page.locator('.account-chip').getByText('researcher@example.org').click();
}

it('offers the sign-in when no account is signed in', async () => {
  const { page } = await openProjects({ signedIn: false });
  await page.getByRole('button', { name: 'Connect Google' }).waitFor();
  await saveScreenshot(page, 'backend-projects-signed-out');
});

it('lists the projects without those pending deletion, and deletes one it made', async () => {
  const { fake, page } = await openProjects();
  await fake.send({
    cmd: 'project',
    id: 'flood-study-a1b2c3',
    name: 'Flood study',
    labels: { 'orbiquill-purpose': 'noncommercial' },
  });
  await fake.send({ cmd: 'project', id: 'shared-lab', name: 'Shared lab', labels: {} });
  await fake.send({ cmd: 'project', id: 'old-one', name: 'Old one', state: 'DELETE_REQUESTED' });
  await showProjects(page);
  await page.getByRole('heading', { name: 'Flood study' }).waitFor();
  expect(await page.locator('.project-card__name').allInnerTexts()).toEqual(['Flood study', 'Shared lab']);

  await page.getByRole('heading', { name: 'Flood study' }).click();
  const pane = page.locator('.right-pane');
  await pane.getByText('Not linked').waitFor();
  expect(await pane.getByText('earthengine.googleapis.com').count()).toBe(1);
  await saveScreenshot(page, 'backend-projects-overview');

  await page.getByRole('button', { name: 'Project actions: Flood study' }).click();
  await page.getByRole('menuitem', { name: 'Delete project' }).click();
  await page.getByText('“Flood study” will be deleted from Google Cloud').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete project' }).click();
  await expect
    .poll(() => page.locator('.project-card__name').allInnerTexts(), { timeout: 60_000 })
    .toEqual(['Shared lab']);
  expect(
    (await fake.requests()).some(({ method, path }) => method === 'DELETE' && path.endsWith('flood-study-a1b2c3')),
  ).toBe(true);
});

it('creates a project and follows it until it is registered', async () => {
  const { fake, page } = await openProjects();
  await fake.send({ cmd: 'billing', id: '01A-OPEN', name: 'Lab grant', open: true });
  await showProjects(page);
  await page.getByText('No GCP projects found for this account').waitFor();
  await page.getByRole('button', { name: 'Add project' }).click();
  const dialog = page.getByRole('dialog', { name: 'Create Google Cloud project' });
  await dialog.getByLabel('Display name').fill('Flood Study');
  await dialog.getByRole('button', { name: 'Billing account' }).getByText('Lab grant').waitFor();
  const projectId = await dialog.getByLabel('Project ID').inputValue();
  await dialog.getByRole('button', { name: 'Confirm' }).click();

  await page.locator('.project-card--creating [role="progressbar"]').waitFor();
  const awaiting = page.getByText('Awaiting registration');
  await awaiting.waitFor({ timeout: 60_000 });
  await page.getByRole('button', { name: 'Check registration' }).waitFor();
  const created = (await fake.requests()).find(({ method, path }) => method === 'POST' && path === '/v3/projects');
  expect(JSON.parse(created!.body)).toMatchObject({ projectId, labels: { 'orbiquill-purpose': 'noncommercial' } });
  const policies = (await fake.requests()).filter(({ path }) => path.endsWith(':setIamPolicy'));
  expect(policies.map(({ body }) => body).join()).toContain('roles/earthengine.viewer');

  await fake.send({ cmd: 'register', id: projectId });
  await awaiting.waitFor({ state: 'detached', timeout: 60_000 });
  await page.locator('.project-card--selected').getByRole('heading', { name: 'Flood Study' }).waitFor();
});

it('polls a running task every 5 s and notifies once when it succeeds, and falls back to the stored copy', async () => {
  const { fake, backend, page } = await openProjects();
  await page.evaluate(() => localStorage.setItem('orbiquill.system-notification', JSON.stringify({ enabled: true })));
  await fake.send({ cmd: 'project', id: 'flood-study-a1b2c3', name: 'Flood study' });
  const operation = (state: string, done?: boolean) => ({
    id: 'EXPORT1',
    metadata: {
      '@type': 'type.googleapis.com/google.earthengine.v1.OperationMetadata',
      state,
      description: 'Export NDVI',
      createTime: '2026-12-28T10:00:00Z',
      batchEecuUsageSeconds: 5400,
    },
    ...(done === undefined ? {} : { done }),
  });
  await fake.send({ cmd: 'ee_operations', project: 'flood-study-a1b2c3', operations: [operation('RUNNING')] });
  await showProjects(page);
  await page.getByRole('heading', { name: 'Flood study' }).click();
  const pane = page.locator('.right-pane');
  await pane.getByRole('tab', { name: 'Tasks' }).click();
  await pane.getByText('Running').waitFor();

  await fake.send({ cmd: 'ee_operations', project: 'flood-study-a1b2c3', operations: [operation('SUCCEEDED', true)] });
  await pane.getByText('Succeeded').waitFor({ timeout: 15_000 });
  const notifications = () =>
    backend.actions().filter((action) => JSON.stringify(action).includes('Your Export NDVI task completed'));
  await expect.poll(notifications).toHaveLength(1);

  await fake.stop();
  await pane.getByRole('button', { name: 'Refresh tasks' }).click();
  await pane.getByText('Network query failed; showing local cache').waitFor();
  await saveScreenshot(page, 'backend-projects-tasks-cached');
  expect(notifications()).toHaveLength(1);
});
