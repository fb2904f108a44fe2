// What the browser preview shows for a selected project.

export const sampleStatus = (projectId: string) => ({
  projectId,
  apis: [
    { api: 'earthengine.googleapis.com', enabled: true },
    { api: 'storage.googleapis.com', enabled: true },
  ],
  billingAccountId: null,
  billingEnabled: false,
  registrationState: 'NOT_REGISTERED',
  isRegistered: false,
});

export const sampleMembers = () => ({
  members: [
    {
      member: 'user:researcher@example.org',
      principal: 'researcher@example.org',
      kind: 'user',
      roles: ['roles/owner', 'roles/earthengine.writer'],
    },
    { member: 'group:lab@example.org', principal: 'lab@example.org', kind: 'group', roles: ['roles/viewer'] },
  ],
});

export const sampleTasks = () => ({
  scope: 'all',
  tasks: [
    { operationId: 'preview-export-1', state: 'SUCCEEDED', batchEecuUsageSeconds: 5400, done: true },
    { operationId: 'preview-export-2', state: 'SUCCEEDED', batchEecuUsageSeconds: 1800, done: true },
  ],
  activeCount: 0,
  recommendedPollIntervalMs: 0,
});
