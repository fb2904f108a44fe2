import { computed, reactive, type Ref } from 'vue';
import { backendApi, callBackend, isDesktopHost, openUrl } from '@/bridge';
import type { DashboardPack } from '@/i18n';
import { isRecord, trimmedText } from '@/values';
import {
  ancestorKeys,
  buildOrganizationState,
  findResourceNode,
  flattenResourceTree,
  normalizeOrganizations,
  normalizeTree,
  organizationRoots,
  parentKeyOf,
  resourcePath,
  type OrganizationEntry,
  type OrganizationState,
  type ResourceNode,
} from './resource-tree';

type AuthState = 'idle' | 'signingOut' | 'signingIn' | 'waitingAuth';

const previewTree = normalizeTree([
  {
    key: 'organizations/204815',
    displayName: 'Institute of Geography',
    canCreateProjects: true,
    children: [
      { key: 'folders/5011', displayName: 'Remote sensing lab', canCreateProjects: true },
      {
        key: 'folders/5012',
        displayName: 'Archive',
        canCreateProjects: false,
        children: [{ key: 'folders/5013', displayName: 'Field seasons 2024', canCreateProjects: true }],
      },
    ],
  },
  { key: 'organizations/307761', displayName: 'Hydrology Consortium', canCreateProjects: false, selectable: true },
  { key: 'organizations/419002', displayName: 'University Computing', canCreateProjects: false, selectable: false },
]);

/** The Google Cloud tab: the signed-in account, the parent of new projects, sign-out and sign-in. */
export function useGoogleCloudTab({ pack, closeMenu }: { pack: Ref<DashboardPack>; closeMenu: (id: string) => void }) {
  const t = computed(() => pack.value.settings);
  const state = reactive({
    account: '',
    accountName: '',
    organizations: [] as OrganizationEntry[],
    tree: [] as ResourceNode[],
    activeParentKey: '',
    canCreateProjectsOnParent: true,
    activeOrganizationId: '',
    expandedKeys: new Set<string>(),
    organizationBusy: false,
    authState: 'idle' as AuthState,
    accountRefreshing: false,
  });

  const isSignedIn = computed(() => state.account !== '');
  const busy = computed(() => state.authState !== 'idle' || state.accountRefreshing);
  const canChangeOrganization = computed(
    () => isSignedIn.value && state.tree.length > 0 && !state.organizationBusy && !busy.value,
  );

  function applyOrganizationState(next: OrganizationState): void {
    state.organizations = next.organizations;
    state.tree = next.tree;
    state.activeParentKey = next.activeParentKey;
    state.canCreateProjectsOnParent = next.canCreateProjectsOnParent;
    const path = resourcePath(next.tree, next.activeParentKey);
    state.activeOrganizationId =
      path.find((node) => node.type === 'organization')?.id ?? next.organizations[0]?.organizationId ?? '';
    state.expandedKeys = new Set([...ancestorKeys(next.tree, next.activeParentKey), ...next.tree.map((n) => n.key)]);
  }

  function applyOrganizationList(list: unknown, organizationId?: unknown): void {
    const organizations = normalizeOrganizations(list);
    applyOrganizationState(
      buildOrganizationState({
        organizations,
        resourceTree: organizationRoots(organizations),
        activeParent: parentKeyOf(organizationId),
      }),
    );
  }

  function clearAccount(): void {
    state.account = state.accountName = '';
    applyOrganizationList([]);
  }

  function loadPreview(): void {
    state.account = 'researcher@example.org';
    state.accountName = 'Ada Researcher';
    applyOrganizationState(buildOrganizationState({ resourceTree: previewTree, activeParent: 'folders/5011' }));
  }

  function loadStored(gcloud: unknown): void {
    if (!isRecord(gcloud)) return;
    state.account = trimmedText(gcloud.active_account ?? gcloud.activeAccount);
    state.accountName = trimmedText(gcloud.username);
    applyOrganizationList(gcloud.organizations, gcloud.organization_id ?? gcloud.organizationId);
  }

  async function onResourceParentSelect(key: string): Promise<void> {
    const trimmed = key.trim();
    const node = findResourceNode(state.tree, trimmed);
    closeMenu('organization');
    if (!trimmed || trimmed === state.activeParentKey || !canChangeOrganization.value || !node?.selectable) return;
    state.activeParentKey = trimmed;
    state.canCreateProjectsOnParent = node.canCreateProjects;
    const organization = resourcePath(state.tree, trimmed).find((entry) => entry.type === 'organization');
    if (organization) state.activeOrganizationId = organization.id;
    if (!isDesktopHost() || node.type !== 'organization') return;
    state.organizationBusy = true;
    try {
      const result = await callBackend(() => backendApi.setActiveGeeOrganizationCmd({ organizationId: node.id }));
      const record: Record<string, unknown> = isRecord(result) ? result : {};
      applyOrganizationState(
        buildOrganizationState({
          organizations: record.organizations ?? state.organizations,
          resourceTree: state.tree,
          activeParent: `organizations/${node.id}`,
          canCreateProjects: record.canCreateProjects,
          organization: record.organization,
        }),
      );
    } catch (error) {
      console.error('[settings] set active organization failed:', error);
    } finally {
      state.organizationBusy = false;
    }
  }

  function toggleResourceTreeExpand(key: string): void {
    if (!key) return;
    const expanded = new Set(state.expandedKeys);
    if (!expanded.delete(key)) expanded.add(key);
    state.expandedKeys = expanded;
  }

  async function onSignOut(): Promise<void> {
    if (!isSignedIn.value || busy.value || !isDesktopHost()) return;
    state.authState = 'signingOut';
    try {
      const result = await callBackend(backendApi.logoutGeeAccountCmd);
      clearAccount();
      const message = isRecord(result) ? trimmedText(result.message) : '';
      if (message) console.info('[settings] logout:', message);
    } catch (error) {
      console.error('[settings] sign out failed:', error);
    } finally {
      state.authState = 'idle';
    }
  }

  async function onSignIn(): Promise<void> {
    if (isSignedIn.value || busy.value || !isDesktopHost()) return;
    state.authState = 'signingIn';
    try {
      const result = await callBackend(backendApi.reloginGeeAccountCmd);
      clearAccount();
      const authUrl = isRecord(result) ? trimmedText(result.authUrl) : '';
      if (authUrl) await openUrl(authUrl);
      state.authState = 'waitingAuth';
    } catch (error) {
      console.error('[settings] sign in failed:', error);
      state.authState = 'idle';
    }
  }

  async function reloadAccount({ keepWaitingOnMiss = false } = {}): Promise<boolean> {
    const miss = () => (state.authState = keepWaitingOnMiss ? 'waitingAuth' : 'idle');
    try {
      const result = await callBackend(backendApi.detectGeeAccountCmd);
      if (isRecord(result) && result.isLog === true) {
        state.account = trimmedText(result.account);
        state.accountName = trimmedText(result.username);
        applyOrganizationState(buildOrganizationState(result));
        state.authState = 'idle';
        return true;
      }
      clearAccount();
      miss();
    } catch (error) {
      console.error('[settings] detect gee account failed:', error);
      applyOrganizationList([]);
      miss();
    }
    return false;
  }

  async function handleAuthFinished(payload: unknown): Promise<void> {
    if (state.authState !== 'signingIn' && state.authState !== 'waitingAuth') return;
    const found = await reloadAccount();
    const message = isRecord(payload) ? trimmedText(payload.message) : '';
    if (!found && isRecord(payload) && payload.success === false && message) {
      console.warn('[settings] gcloud auth finished:', message);
    }
  }

  async function onRefreshAccount(): Promise<void> {
    if (state.accountRefreshing || state.authState !== 'waitingAuth' || !isDesktopHost()) return;
    state.accountRefreshing = true;
    try {
      await reloadAccount({ keepWaitingOnMiss: true });
    } finally {
      state.accountRefreshing = false;
    }
  }

  const activeNode = computed(() => findResourceNode(state.tree, state.activeParentKey));
  return reactive({
    tab: state,
    isSignedIn,
    canChangeOrganization,
    accountNameDisplay: computed(() => (isSignedIn.value && state.accountName) || t.value.notSignedIn),
    accountEmailDisplay: computed(() => (isSignedIn.value ? state.account : t.value.notSignedIn)),
    activeOrganizationLabel: computed(() => {
      if (!isSignedIn.value) return t.value.notSignedIn;
      if (!state.tree.length) return t.value.noOrganization || pack.value.gee.noOrganization || '—';
      return activeNode.value?.displayName ?? (t.value.organizationPlaceholder || '—');
    }),
    organizationOptions: computed(() =>
      flattenResourceTree(state.tree, state.expandedKeys).map((row) => {
        const right = row.node.canCreateProjects ? t.value.organizationCanCreate : t.value.organizationNoCreate;
        return { ...row, label: right ? `${row.node.displayName} · ${right}` : row.node.displayName };
      }),
    ),
    showRefreshAccount: computed(
      () => state.authState === 'signingIn' || state.authState === 'waitingAuth' || state.accountRefreshing,
    ),
    canRefreshAccount: computed(() => !state.accountRefreshing && state.authState === 'waitingAuth'),
    canSignOut: computed(() => isSignedIn.value && !busy.value),
    canRelogin: computed(() => !isSignedIn.value && !busy.value),
    onResourceParentSelect,
    toggleResourceTreeExpand,
    onSignOut,
    onSignIn,
    onRefreshAccount,
    handleAuthFinished,
    loadPreview,
    loadStored,
  });
}
