// The Projects view, its dialog, the right pane's project tabs and the tasks panel in Chromium.
import { describe, expect, inject, it } from 'vitest';
import { saveScreenshot, useChromium } from '../support/chromium';
import { walkWelcome } from '../support/welcome';

const newPage = useChromium();

type Answers = Record<string, { value?: unknown; fail?: string; never?: boolean; delayMs?: number }>;

const signedIn = { isLog: true, account: 'researcher@example.org', organizations: [], organization: null };
const project = (projectId: string, name: string, extra: object = {}) => ({
  projectId,
  name,
  projectNumber: '1029384756',
  lifecycleState: 'ACTIVE',
  createdByOrbiquill: false,
  labels: {},
  ...extra,
});
const projects = {
  projects: [
    project('flood-study-a1b2c3', 'Flood <i>study</i>', { labels: { 'orbiquill-purpose': 'noncommercial' } }),
    project('shared-lab', 'Shared lab'),
  ],
};
const running = {
  operationId: 'projects/flood-study-a1b2c3/operations/EXPORT1',
  description: 'Export NDVI composite 2024',
  state: 'RUNNING',
  progress: 0.456,
  createTime: '2026-12-28T10:00:00Z',
  startTime: '2026-12-28T10:00:05Z',
  batchEecuUsageSeconds: 5400,
};
const failed = {
  operationId: 'projects/flood-study-a1b2c3/operations/EXPORT0',
  description: 'Export water mask',
  state: 'FAILED',
  createTime: '2026-12-27T10:00:00Z',
  endTime: '2026-12-27T10:01:05Z',
  startTime: '2026-12-27T10:00:00Z',
  batchEecuUsageSeconds: 1800,
  errorMessage: 'User memory limit exceeded',
  errorCode: 3,
  done: true,
};
const full: Answers = {
  detect_gee_account_cmd: { value: signedIn },
  detect_gee_projects_cmd: { value: projects },
  get_gee_project_status_cmd: {
    value: {
      apis: [
        { api: 'earthengine.googleapis.com', enabled: true },
        { api: 'storage.googleapis.com', enabled: true },
      ],
      billingAccountId: null,
      billingEnabled: false,
      registrationState: 'REGISTERED_NOT_COMMERCIALLY',
      isRegistered: true,
    },
  },
  detect_gee_project_members_cmd: {
    value: {
      members: [
        {
          member: 'user:researcher@example.org',
          principal: 'researcher@example.org',
          kind: 'user',
          roles: ['roles/owner', 'roles/earthengine.writer'],
        },
        { member: 'group:lab@example.org', principal: 'lab@example.org', kind: 'group', roles: ['roles/viewer'] },
      ],
    },
  },
  detect_gee_tasks_cmd: {
    value: { tasks: [running, failed], activeCount: 1, recommendedPollIntervalMs: 0, persist: { ok: true } },
  },
  list_cached_gee_tasks_cmd: { value: { tasks: [running, failed] } },
  detect_billing_accounts_cmd: {
    value: {
      billingAccounts: [
        { billingAccountId: '01A-CLOSED', displayName: 'Old grant', open: false },
        { billingAccountId: '01B-OPEN', displayName: 'Lab grant', currencyCode: 'EUR', open: true },
      ],
    },
  },
};

async function openGallery(answers: Answers | null, { theme = 'light', query = '' } = {}) {
  const page = await newPage({ viewport: { width: 1440, height: 860 }, reducedMotion: 'reduce' });
  if (answers) await page.addInitScript((scripted) => (window.scriptedAnswers = scripted), answers);
  await page.goto(`${inject('previewUrl')}gallery/projects.html?theme=${theme}${query}`);
  return page;
}

describe('the Projects view', () => {
  it('signs in in the preview after a wait', async () => {
    const page = await openGallery(null);
    const connect = page.getByRole('button', { name: 'Connect Google' });
    await connect.waitFor();
    await saveScreenshot(page, 'projects-signed-out');
    await connect.click();
    await page.getByText('Running end-to-end verification with Google…').waitFor();
    await page.getByText('Which stretch of space-time shall we cross today?').waitFor();
  });

  it.each([
    ['loading', { never: true }, 'Loading project info…'],
    ['error', { fail: 'network' }, 'No response from Google servers. Please check and try again'],
    ['empty', { value: { projects: [] } }, 'No GCP projects found for this account'],
  ] as const)('shows its %s state', async (state, answer, text) => {
    const page = await openGallery({ ...full, detect_gee_projects_cmd: answer });
    await page.getByRole('button', { name: 'researcher@example.org' }).click();
    await page.getByText(text).waitFor();
    await saveScreenshot(page, `projects-${state}`);
  });

  it.each(['light', 'dark'])('lists the projects and fills the three tabs (%s)', async (theme) => {
    const page = await openGallery(full, { theme });
    await page.getByRole('button', { name: 'researcher@example.org' }).click();
    // Outside text is text.
    await page.getByRole('heading', { name: 'Flood <i>study</i>' }).waitFor();
    expect(await page.locator('.gee-env i').count()).toBe(0);
    expect(await page.getByRole('button', { name: /^Project actions/ }).count()).toBe(1);
    await saveScreenshot(page, `projects-list-${theme}`);

    // The keyboard reaches the rows and selects one with Enter.
    await page.locator('.project-card').first().focus();
    await page.keyboard.press('Enter');
    const pane = page.locator('.right-pane');
    await pane.getByText('Registered (non-commercial)').waitFor();
    expect(await pane.getByText('Not linked').count()).toBe(1);
    expect(await pane.getByText('2 members').count()).toBe(1);
    await saveScreenshot(page, `projects-overview-${theme}`);

    await pane.getByRole('tab', { name: 'Tasks' }).focus();
    await page.keyboard.press('Enter');
    await pane.getByText('Export NDV…').waitFor();
    await pane.getByRole('button', { name: 'Expand details' }).nth(1).click();
    await pane.getByText('User memory limit exceeded (3)').waitFor();
    expect(await pane.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('46');
    await saveScreenshot(page, `projects-tasks-${theme}`);

    await pane.getByRole('tab', { name: 'Budget' }).click();
    await pane.getByText('150\u00a0EECU·h').waitFor();
    await pane.locator('.eecu-gauge canvas').waitFor();
    await saveScreenshot(page, `projects-budget-${theme}`);
  });

  it('opens the actions menu from the keyboard and asks before deleting', async () => {
    const page = await openGallery(full);
    await page.getByRole('button', { name: 'researcher@example.org' }).click();
    await page.getByRole('button', { name: 'Project actions: Flood <i>study</i>' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Delete project' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'hidden' });
    expect(await page.locator('.project-card--selected').count()).toBe(0);
  });
});

describe('the create-project dialog', () => {
  it.each(['light', 'dark'])('is worked by the keyboard, with its guides (%s)', async (theme) => {
    const page = await openGallery(full, { theme, query: '&dialog' });
    const dialog = page.getByRole('dialog', { name: 'Create Google Cloud project' });
    await dialog.getByLabel('Display name').focus();
    await page.keyboard.type('Flood Study 2026');
    expect(await dialog.getByLabel('Project ID').inputValue()).toMatch(/^flood-study-2026-[a-z0-9]{6}$/);
    await dialog.getByRole('button', { name: 'Billing account' }).getByText('Lab grant · EUR').waitFor();

    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Billing account');
    await page.keyboard.press('Enter');
    await dialog.getByRole('option', { name: 'Old grant (Closed)' }).waitFor();
    expect(await dialog.getByRole('option', { name: 'Old grant (Closed)' }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');

    await dialog.getByRole('button', { name: 'Enabled APIs' }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    expect(await dialog.getByRole('switch', { name: 'aiplatform.googleapis.com' }).getAttribute('aria-checked')).toBe(
      'true',
    );
    await dialog.getByText('3 APIs configured').waitFor();
    await saveScreenshot(page, `projects-dialog-${theme}`);

    await dialog.getByRole('button', { name: 'View enabled API details' }).click();
    await dialog.getByText('Requests go from this computer straight to Google over HTTPS').waitFor();
    await saveScreenshot(page, `projects-dialog-guide-${theme}`);
  });

  it('in the preview, starts a creation whose row shows the bar', async () => {
    const page = await openGallery(null);
    await page.getByRole('button', { name: 'Connect Google' }).click();
    await page.getByText('Which stretch').waitFor();
    await page.getByRole('button', { name: 'Open the dialog' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Display name').fill('Flood Study');
    await dialog.getByRole('button', { name: 'Confirm' }).click();
    await page.locator('.project-card--creating').getByText('Creating…').first().waitFor();
  });
});

it('is hosted by the dashboard of the preview, signed out', async () => {
  const page = await newPage({ reducedMotion: 'reduce' });
  await page.goto(inject('previewUrl'));
  await walkWelcome(page);
  await page.getByRole('button', { name: 'Projects' }).click();
  await page.getByRole('button', { name: 'Connect Google' }).waitFor();
  await page.getByRole('button', { name: 'Expand right panel' }).click();
  expect(await page.locator('.right-pane [role="tab"]').count()).toBe(3);
  await page.getByText('Select a project to view details').waitFor();
  await saveScreenshot(page, 'projects-preview');
});
