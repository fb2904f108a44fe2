// What the Projects view and the create-project dialog decide about the backend's records.
import { isRecord, trimmedText } from '@/values';

export interface GeeProjectSummary {
  projectId: string;
  name?: string | null;
  projectNumber?: string | null;
  lifecycleState?: string | null;
  createdByOrbiquill?: boolean;
  labels?: Record<string, string> | null;
}

export interface GeeOrganizationSummary {
  organizationId: string;
  displayName?: string | null;
  canCreateProjects?: boolean;
}

export interface BillingAccount {
  billingAccountId: string;
  displayName?: string | null;
  currencyCode?: string | null;
  open?: boolean;
}

export function isListedProject(project: GeeProjectSummary): boolean {
  const state = trimmedText(project.lifecycleState).toUpperCase();
  return state !== 'DELETE_REQUESTED' && state !== 'DELETED';
}

export function isOwnProject(project: GeeProjectSummary | null | undefined): boolean {
  if (!project) return false;
  if (project.createdByOrbiquill === true) return true;
  return Object.keys(project.labels ?? {}).some((key) => key.startsWith('orbiquill-'));
}

export interface OrganizationState {
  organization: GeeOrganizationSummary | null;
  organizations: GeeOrganizationSummary[];
  canCreateProjects: boolean;
}

export function applyOrganizations(organization: unknown, list: unknown, flag: unknown): OrganizationState {
  const active =
    isRecord(organization) && trimmedText(organization.organizationId)
      ? (organization as unknown as GeeOrganizationSummary)
      : null;
  const organizations = Array.isArray(list) ? (list as GeeOrganizationSummary[]) : [];
  const canCreateProjects =
    typeof flag === 'boolean' ? flag : organizations.length === 0 ? true : active?.canCreateProjects === true;
  return { organization: active, organizations, canCreateProjects };
}

/** The first open account; none when every account is closed (creating without billing is allowed). */
export function defaultBillingChoice(accounts: BillingAccount[]): string {
  return accounts.find((account) => account.open !== false)?.billingAccountId ?? '';
}

export function billingAccountLabel(account: BillingAccount, closedText: string): string {
  let label = trimmedText(account.displayName) || account.billingAccountId;
  const currency = trimmedText(account.currencyCode);
  if (currency) label += ` · ${currency}`;
  if (account.open === false) label += ` (${closedText})`;
  return label;
}

/** A flag of a payload, in camel or snake case. */
export function flagOf(payload: unknown, camel: string, snake: string): boolean | undefined {
  if (!isRecord(payload)) return undefined;
  const value = payload[camel] ?? payload[snake];
  return typeof value === 'boolean' ? value : undefined;
}
