// The members table: one row per role, the member's name and type only on its first row.
import type { ProjectMember } from './use-project-details';

export interface MemberRow {
  key: string;
  principal: string;
  kind: string;
  role: string;
}

export function memberRows(members: readonly ProjectMember[], kinds: Readonly<Record<string, string>>): MemberRow[] {
  const rows: MemberRow[] = [];
  for (const member of members) {
    const name = member.principal || member.member || '';
    const kind = kinds[member.kind ?? ''] ?? kinds.unknown ?? '';
    const roles = member.roles?.length ? member.roles : [''];
    roles.forEach((role, index) =>
      rows.push({
        key: [member.member ?? name, role || 'none', index].join('-'),
        principal: index === 0 ? name : '',
        kind: index === 0 ? kind : '',
        role: role.replace(/^roles\//i, '') || '—',
      }),
    );
  }
  return rows;
}
