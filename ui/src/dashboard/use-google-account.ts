import { reactive, type Ref } from 'vue';
import { trimmedText } from '@/values';
import type { DetectedAccount, ProjectsView } from './types';

/** The Google account that the Projects view detects and the top bar shows. */
export function useGoogleAccount(projects: Readonly<Ref<ProjectsView | null>>) {
  const account = reactive({
    email: null as string | null,
    organization: null as string | null,
    detecting: false,
    selected: false,

    onDetected(detected?: DetectedAccount | string | null): void {
      const { email, organization }: DetectedAccount =
        typeof detected === 'string' ? { email: detected } : (detected ?? {});
      account.email = email || null;
      account.organization =
        trimmedText(organization?.displayName) || trimmedText(organization?.organizationId) || null;
    },

    refresh(): void {
      account.selected = false;
      projects.value?.detectAccount({ force: true });
    },
  });
  return account;
}

export type GoogleAccount = ReturnType<typeof useGoogleAccount>;
