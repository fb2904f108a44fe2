// The fixed choices of the create-project dialog and the manifest of what a creation will make.
import type { DashboardPack } from '@/i18n';
import { billingAccountLabel, type BillingAccount } from './project-rules';

export const roleTemplates = [
  {
    id: 'geospatial',
    roles: ['roles/serviceusage.serviceUsageConsumer', 'roles/earthengine.viewer', 'roles/storage.objectViewer'],
  },
  {
    id: 'climateScience',
    roles: ['roles/serviceusage.serviceUsageConsumer', 'roles/earthengine.writer', 'roles/storage.objectViewer'],
  },
  {
    id: 'remoteSensing',
    roles: ['roles/serviceusage.serviceUsageConsumer', 'roles/earthengine.writer', 'roles/storage.objectAdmin'],
  },
] as const;
export type RoleTemplateId = (typeof roleTemplates)[number]['id'];

export const requiredApis = ['earthengine.googleapis.com', 'storage.googleapis.com'];
export const optionalApis = ['aiplatform.googleapis.com', 'bigquery.googleapis.com'];
export const purpose = 'noncommercial';

/** Switches an optional API; one switched on again goes to the end. */
export function toggleApi(chosen: readonly string[], api: string): string[] {
  return chosen.includes(api) ? chosen.filter((one) => one !== api) : [...chosen, api];
}

export const enabledApis = (chosen: readonly string[]) => [...requiredApis, ...chosen];

export const rolesOf = (id: string) => roleTemplates.find((template) => template.id === id)?.roles ?? [];

export interface ManifestInput {
  accountEmail: string;
  projectId: string;
  displayName: string;
  billingAccountId: string;
  billingAccounts: BillingAccount[];
  templateId: RoleTemplateId;
  chosenApis: readonly string[];
}

export function manifestRows(input: ManifestInput, texts: DashboardPack['addProject']) {
  const missing = '—';
  const billing = input.billingAccounts.find((account) => account.billingAccountId === input.billingAccountId);
  const billingText = !input.billingAccountId
    ? missing
    : billing
      ? `${billing.displayName?.trim() || billing.billingAccountId} (${billing.billingAccountId})`
      : input.billingAccountId;
  const rows = [
    { key: 'account', item: texts.account, value: input.accountEmail.trim() || missing },
    { key: 'projectId', item: texts.projectId, value: input.projectId || missing },
    { key: 'displayName', item: texts.displayName, value: input.displayName.trim() || input.projectId || missing },
    { key: 'purpose', item: texts.purpose, value: texts.purposeValue },
    { key: 'billingAccount', item: texts.billingAccount, value: billingText },
    { key: 'permissionTemplate', item: texts.permissionTemplate, value: texts.permissionTemplates[input.templateId] },
  ];
  enabledApis(input.chosenApis).forEach((api, index) =>
    rows.push({ key: `api-${api}`, item: index === 0 ? texts.enabledApis : '', value: api }),
  );
  rolesOf(input.templateId).forEach((role, index) =>
    rows.push({ key: `role-${role}`, item: index === 0 ? texts.roles : '', value: role }),
  );
  return rows;
}

export { billingAccountLabel };
