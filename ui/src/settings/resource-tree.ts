import { isRecord, trimmedText } from '@/values';

/** An organisation or folder under which Cloud projects can be created. */
export interface ResourceNode {
  key: string;
  type: 'organization' | 'folder';
  id: string;
  displayName: string;
  directoryCustomerId: string | null;
  canCreateProjects: boolean;
  selectable: boolean;
  children: ResourceNode[];
}

export interface OrganizationEntry {
  organizationId: string;
  displayName: string | null;
  canCreateProjects: boolean;
}

export interface OrganizationState {
  organizations: OrganizationEntry[];
  tree: ResourceNode[];
  activeParentKey: string;
  canCreateProjectsOnParent: boolean;
}

const pick = (record: Record<string, unknown>, camel: string, snake: string) => record[camel] ?? record[snake];

export function normalizeResourceNode(raw: unknown): ResourceNode | null {
  if (!isRecord(raw)) return null;
  const givenKey = trimmedText(raw.key);
  const givenId = trimmedText(raw.id);
  if (!givenKey && !givenId) return null;
  const type = raw.type === 'folder' || givenKey.startsWith('folders/') ? 'folder' : 'organization';
  const id = givenId || givenKey.replace(/^(organizations|folders)\//, '');
  if (!id) return null;
  const canCreateProjects = pick(raw, 'canCreateProjects', 'can_create_projects') === true;
  const customer = trimmedText(pick(raw, 'directoryCustomerId', 'directory_customer_id'));
  return {
    key: givenKey || `${type === 'folder' ? 'folders' : 'organizations'}/${id}`,
    type,
    id,
    displayName: trimmedText(pick(raw, 'displayName', 'display_name')) || id,
    directoryCustomerId: customer || null,
    canCreateProjects,
    selectable: typeof raw.selectable === 'boolean' ? raw.selectable : canCreateProjects,
    children: Array.isArray(raw.children) ? normalizeTree(raw.children) : [],
  };
}

export const normalizeTree = (nodes: unknown[]) =>
  nodes.map(normalizeResourceNode).filter((node): node is ResourceNode => node !== null);

export function normalizeOrganizations(list: unknown): OrganizationEntry[] {
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry) => {
    if (!isRecord(entry)) return [];
    const organizationId = trimmedText(pick(entry, 'organizationId', 'organization_id'));
    if (!organizationId) return [];
    const displayName = trimmedText(pick(entry, 'displayName', 'display_name')) || null;
    return [
      {
        organizationId,
        displayName,
        canCreateProjects: pick(entry, 'canCreateProjects', 'can_create_projects') === true,
      },
    ];
  });
}

export function organizationRoots(organizations: OrganizationEntry[]): ResourceNode[] {
  return organizations.map((entry) => ({
    key: `organizations/${entry.organizationId}`,
    type: 'organization',
    id: entry.organizationId,
    displayName: entry.displayName || entry.organizationId,
    directoryCustomerId: null,
    canCreateProjects: entry.canCreateProjects,
    selectable: true,
    children: [],
  }));
}

export function findResourceNode(tree: ResourceNode[], key: string): ResourceNode | null {
  for (const node of tree) {
    if (node.key === key) return node;
    const found = findResourceNode(node.children, key);
    if (found) return found;
  }
  return null;
}

export function resourcePath(tree: ResourceNode[], key: string): ResourceNode[] {
  for (const node of tree) {
    if (node.key === key) return [node];
    const below = resourcePath(node.children, key);
    if (below.length) return [node, ...below];
  }
  return [];
}

export const ancestorKeys = (tree: ResourceNode[], key: string) =>
  resourcePath(tree, key)
    .slice(0, -1)
    .map((node) => node.key);

export function firstSelectableNode(tree: ResourceNode[], { mustCreate = false } = {}): ResourceNode | null {
  const queue = [...tree];
  for (let node = queue.shift(); node; node = queue.shift()) {
    if (node.selectable && (!mustCreate || node.canCreateProjects)) return node;
    queue.push(...node.children);
  }
  return null;
}

export interface ResourceRow {
  node: ResourceNode;
  depth: number;
  hasChildren: boolean;
  expanded: boolean;
}

export function flattenResourceTree(tree: ResourceNode[], expandedKeys: ReadonlySet<string>, depth = 0): ResourceRow[] {
  return tree.flatMap((node) => {
    const hasChildren = node.children.length > 0;
    const expanded = hasChildren && expandedKeys.has(node.key);
    const row = { node, depth, hasChildren, expanded };
    return expanded ? [row, ...flattenResourceTree(node.children, expandedKeys, depth + 1)] : [row];
  });
}

export function buildOrganizationState(result: Record<string, unknown>): OrganizationState {
  const organizations = normalizeOrganizations(result.organizations);
  const rawTree = pick(result, 'resourceTree', 'resource_tree');
  const normalized = Array.isArray(rawTree) ? normalizeTree(rawTree) : [];
  const tree = normalized.length ? normalized : organizationRoots(organizations);

  let activeParentKey = trimmedText(pick(result, 'activeParent', 'active_parent'));
  if (!activeParentKey && isRecord(result.organization)) {
    const id = trimmedText(pick(result.organization, 'organizationId', 'organization_id'));
    if (id) activeParentKey = `organizations/${id}`;
  }
  if (!activeParentKey || !findResourceNode(tree, activeParentKey)) {
    activeParentKey = (firstSelectableNode(tree, { mustCreate: true }) ?? firstSelectableNode(tree))?.key ?? '';
  }
  const active = findResourceNode(tree, activeParentKey);
  const canCreateProjectsOnParent =
    typeof result.canCreateProjects === 'boolean'
      ? result.canCreateProjects
      : (active?.canCreateProjects ?? tree.length === 0);
  return { organizations, tree, activeParentKey, canCreateProjectsOnParent };
}

/** The key of a stored organisation id, with or without its prefix. */
export function parentKeyOf(organizationId: unknown): string | undefined {
  const id = trimmedText(organizationId);
  if (!id) return undefined;
  return /^(organizations|folders)\//.test(id) ? id : `organizations/${id}`;
}
