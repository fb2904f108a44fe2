import { describe, expect, it } from 'vitest';
import { manifestRows, toggleApi } from '@/projects/add-project-form';
import { buildProjectId, displayNameProblem, drawUsableSuffix, isValidProjectId } from '@/projects/project-id';
import {
  applyOrganizations,
  billingAccountLabel,
  defaultBillingChoice,
  isListedProject,
  isOwnProject,
} from '@/projects/project-rules';
import { getDashboardPack } from '@/i18n';

describe('the project id', () => {
  it.each([
    ['My GEE Project', /^my-gee-project-[a-z0-9]{6}$/],
    ['2024 Flood Study', /^p2024-flood-study-[a-z0-9]{6}$/],
    ['Google Earth', /^project-[a-z0-9]{6}$/],
    ['!!!!', /^project-[a-z0-9]{6}$/],
    ['a'.repeat(30), /^a{23}-[a-z0-9]{6}$/],
    // The 23rd character of the slug is a hyphen and goes.
    [`${'a'.repeat(22)} bcd`, /^a{22}-[a-z0-9]{6}$/],
  ])('%s gives %s', (name, pattern) => {
    const id = buildProjectId(name, drawUsableSuffix());
    expect(id).toMatch(pattern);
    expect(isValidProjectId(id)).toBe(true);
  });

  it('is empty without a name and exactly 30 characters for 30 letters', () => {
    expect(buildProjectId('   ', 'abc123')).toBe('');
    expect(buildProjectId('a'.repeat(30), 'abc123')).toHaveLength(30);
  });

  it('draws a suffix again when it holds a reserved word, and takes bytes evenly', () => {
    // First draw spells "ssl" at the start; bytes of 252 and above are skipped.
    const draws = [
      [18, 18, 11, 0, 1, 2],
      [255, 252, 0, 1, 2, 3, 4, 5],
    ];
    const random = (bytes: Uint8Array) => {
      bytes.fill(255);
      bytes.set(draws.shift() ?? []);
    };
    const suffix = drawUsableSuffix(random);
    expect(suffix).toBe('abcdef');
    expect(isValidProjectId(buildProjectId('My Study', suffix))).toBe(true);
  });

  it('refuses ids with reserved words, bad characters or lengths', () => {
    expect(['my-ssl-study', 'null-project', 'Upper-case1', 'short', 'x'.repeat(31), 'ends-with-']).toSatisfy(
      (ids: string[]) => ids.every((id) => !isValidProjectId(id)),
    );
  });
});

describe('the display name', () => {
  it.each([
    ['', 'displayNameRequired'],
    ['   ', 'displayNameRequired'],
    ['abc', 'displayNameTooShort'],
    ['a'.repeat(31), 'displayNameTooLong'],
    ['___ !!', 'displayNameInvalidChars'],
    ['Étude', 'displayNameInvalidChars'],
    ['!!!!', null],
    [`It's "my" study-1`, null],
  ])('%j: %s', (name, problem) => expect(displayNameProblem(name)).toBe(problem));
});

describe('billing accounts', () => {
  const account = (id: string, open?: boolean) => ({ billingAccountId: id, displayName: ` Lab ${id} `, open });

  it.each([
    [[account('A', false), account('B', true)], 'B'],
    [[account('A'), account('B')], 'A'],
    [[account('A', false), account('B', false)], ''],
    [[], ''],
  ])('chooses the first open one, else none', (accounts, chosen) => {
    expect(defaultBillingChoice(accounts)).toBe(chosen);
  });

  it('labels an account with its currency and the closed mark', () => {
    expect(billingAccountLabel({ ...account('A', false), currencyCode: 'EUR' }, 'Closed')).toBe('Lab A · EUR (Closed)');
    expect(billingAccountLabel({ billingAccountId: '01-X', displayName: ' ' }, 'Closed')).toBe('01-X');
  });
});

describe('projects', () => {
  it.each([
    [{ createdByOrbiquill: true }, true],
    [{ labels: { 'orbiquill-purpose': 'noncommercial' } }, true],
    [{ labels: { 'orbiquill-x': '1' } }, true],
    [{ labels: { orbiquill: '1' } }, false],
    [{ labels: {} }, false],
    [{}, false],
  ])('%j counts as own: %s', (fields, own) => expect(isOwnProject({ projectId: 'p', ...fields })).toBe(own));

  it.each([
    ['DELETE_REQUESTED', false],
    [' deleted ', false],
    ['', true],
    [null, true],
    ['ACTIVE', true],
  ])('with state %j is listed: %s', (lifecycleState, listed) =>
    expect(isListedProject({ projectId: 'p', lifecycleState })).toBe(listed),
  );

  it('allows creating without organisations unless told otherwise', () => {
    const org = { organizationId: 'o1', canCreateProjects: false };
    expect(applyOrganizations(null, [], undefined).canCreateProjects).toBe(true);
    expect(applyOrganizations(org, [org], undefined)).toEqual({
      organization: org,
      organizations: [org],
      canCreateProjects: false,
    });
    expect(applyOrganizations({ organizationId: ' ' }, null, true)).toEqual({
      organization: null,
      organizations: [],
      canCreateProjects: true,
    });
  });
});

describe('the manifest', () => {
  it('lists the choices, the APIs in the order switched on and the roles', () => {
    let apis = toggleApi([], 'bigquery.googleapis.com');
    apis = toggleApi(apis, 'aiplatform.googleapis.com');
    apis = toggleApi(toggleApi(apis, 'bigquery.googleapis.com'), 'bigquery.googleapis.com');
    const rows = manifestRows(
      {
        accountEmail: 'me@example.org',
        projectId: 'my-study-abc123',
        displayName: '',
        billingAccountId: '01-A',
        billingAccounts: [{ billingAccountId: '01-A', displayName: 'Lab' }],
        templateId: 'climateScience',
        chosenApis: apis,
      },
      getDashboardPack('en-US').addProject,
    );
    expect(rows.map(({ key, item, value }) => [key, item, value])).toEqual([
      ['account', 'Account', 'me@example.org'],
      ['projectId', 'Project ID', 'my-study-abc123'],
      ['displayName', 'Display name', 'my-study-abc123'],
      ['purpose', 'Purpose', 'Noncommercial / research'],
      ['billingAccount', 'Billing account', 'Lab (01-A)'],
      ['permissionTemplate', 'Role template', 'Climate science'],
      ['api-earthengine.googleapis.com', 'Enabled APIs', 'earthengine.googleapis.com'],
      ['api-storage.googleapis.com', '', 'storage.googleapis.com'],
      ['api-aiplatform.googleapis.com', '', 'aiplatform.googleapis.com'],
      ['api-bigquery.googleapis.com', '', 'bigquery.googleapis.com'],
      ['role-roles/serviceusage.serviceUsageConsumer', 'Roles', 'roles/serviceusage.serviceUsageConsumer'],
      ['role-roles/earthengine.writer', '', 'roles/earthengine.writer'],
      ['role-roles/storage.objectViewer', '', 'roles/storage.objectViewer'],
    ]);
  });
});
