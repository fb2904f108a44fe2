import { reactive } from 'vue';
import { useShellEvent } from '@/bridge';
import { isManagedCopyRefusal, type UpdateInstaller } from '@/updater/updates';
import { isNonEmptyText, isRecord } from '@/values';

/** The state of the toast that offers an update. */
export function useUpdateToast(installer?: UpdateInstaller) {
  const toast = reactive({
    updateToastVisible: false,
    availableUpdateVersion: '',
    installingUpdate: false,
    updateDownloadPercent: 0,
    updateInstallError: false,
    /** The failure was the host's refusal to change a copy that the system manages. */
    managedCopy: false,

    showUpdateToast(info: unknown): void {
      if (toast.installingUpdate || !isRecord(info) || !isNonEmptyText(info.version)) return;
      showProgress(info.version, 0);
      toast.updateInstallError = false;
      toast.updateToastVisible = true;
    },

    dismissUpdateToast(): void {
      if (toast.installingUpdate) return;
      toast.updateToastVisible = toast.updateInstallError = false;
      toast.availableUpdateVersion = '';
    },

    async installUpdate(): Promise<void> {
      if (toast.installingUpdate) return;
      toast.installingUpdate = true;
      toast.updateDownloadPercent = 0;
      toast.updateInstallError = false;
      try {
        if (!installer) throw new Error('This build has no updater');
        if (await installer(showProgress)) return;
        toast.updateToastVisible = false;
      } catch (error) {
        console.error('[dashboard] install update failed:', error);
        toast.updateInstallError = true;
        toast.managedCopy = isManagedCopyRefusal(error);
      }
      toast.installingUpdate = false;
    },
  });

  function showProgress(version: string, percent: number): void {
    toast.availableUpdateVersion = version;
    toast.updateDownloadPercent = percent;
  }

  useShellEvent('app-update-available', toast.showUpdateToast, '[dashboard] listen update-available failed:');
  return toast;
}

export type UpdateToastState = ReturnType<typeof useUpdateToast>;
