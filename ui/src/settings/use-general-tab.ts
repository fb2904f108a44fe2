import { computed, reactive, toRefs, watch, type Ref } from 'vue';
import {
  loadSoundPrefs,
  loadSystemNotificationPref,
  playSoundClip,
  previewSystemNotification,
  saveSoundPrefs,
  saveSystemNotificationPref,
  soundClipUrl,
  soundThemeIds,
  type SoundId,
} from '@/alerts/finish-alerts';
import { backendApi, callBackend, isDesktopHost } from '@/bridge';
import { fillPlaceholders, languageOptions, type DashboardPack } from '@/i18n';
import {
  broadcastUpdateAvailable,
  broadcastUpdatePrefs,
  markUpdateChecked,
  probeForUpdate,
  updateFrequencies,
  type UpdateFrequency,
  type UpdateInfo,
} from '@/updater/updates';

type UpdateStatus = 'idle' | 'checking' | 'latest' | 'available' | 'error';

interface Hooks {
  pack: Ref<DashboardPack>;
  settingsLoaded: Ref<boolean>;
  closeMenu: (...ids: string[]) => void;
  onThemeChosen: (preference: string) => void;
  onLanguageChosen: (code: string) => void;
  onUpdateAvailable: (info: UpdateInfo) => void;
}

/** The General tab: updates, appearance, language, finish sounds and system notifications. */
export function useGeneralTab({
  pack,
  settingsLoaded,
  closeMenu,
  onThemeChosen,
  onLanguageChosen,
  onUpdateAvailable,
}: Hooks) {
  const t = computed(() => pack.value.settings);
  const sounds = loadSoundPrefs();

  const state = reactive({
    autoCheckUpdate: true,
    updateFrequency: 'weekly' as UpdateFrequency,
    updateStatus: 'idle' as UpdateStatus,
    updateStatusDetail: '',
    geeSoundEnabled: sounds.enabled,
    successSoundId: sounds.successId as SoundId,
    failSoundId: sounds.failedId as SoundId,
    systemNotificationEnabled: loadSystemNotificationPref().enabled,
    systemNotificationBusy: false,
    systemNotificationHint: '',
  });

  const updateFrequencyOptions = computed(() =>
    updateFrequencies.map((value) => ({
      value,
      label: {
        daily: t.value.updateFrequencyDaily,
        weekly: t.value.updateFrequencyWeekly,
        monthly: t.value.updateFrequencyMonthly,
      }[value],
    })),
  );
  const themeTabs = computed(() =>
    (['system', 'light', 'dark'] as const).map((value) => ({
      value,
      label: pack.value.theme[value] || { system: 'System', light: 'Light', dark: 'Dark' }[value],
    })),
  );
  const langOptions = languageOptions.map(({ code, name }) => ({ value: code, label: name }));
  const soundOptions = computed(() =>
    soundThemeIds.map((id, index) => ({ value: id, label: pack.value.sound.title[index] ?? id })),
  );
  const updateBusy = computed(() => state.updateStatus === 'checking');
  const updateStatusLabel = computed(() => {
    switch (state.updateStatus) {
      case 'checking':
        return t.value.updateChecking;
      case 'latest':
        return t.value.updateLatest;
      case 'available':
        return fillPlaceholders(t.value.updateAvailable, { version: state.updateStatusDetail });
      case 'error':
        return state.updateStatusDetail || t.value.updateFailed;
      default:
        return '';
    }
  });

  async function savePref(patch: Record<string, unknown>, key: string): Promise<void> {
    if (!settingsLoaded.value || !isDesktopHost()) return;
    try {
      await callBackend(() => backendApi.patchSettings(patch));
    } catch (error) {
      console.error(`[settings] patch ${key} failed:`, error);
      return;
    }
    await broadcastUpdatePrefs({ autoCheckUpdate: state.autoCheckUpdate, updateCheckFrequency: state.updateFrequency });
  }

  watch(
    () => state.autoCheckUpdate,
    (on) => {
      if (!on) closeMenu('frequency');
      void savePref({ autoCheckUpdate: on }, 'autoCheckUpdate');
    },
    // At once, so that what the load sets is never taken for a change of the user's.
    { flush: 'sync' },
  );
  watch(
    () => state.updateFrequency,
    (frequency) => void savePref({ updateCheckFrequency: frequency }, 'updateCheckFrequency'),
    { flush: 'sync' },
  );

  function onFrequencySelect(value: UpdateFrequency): void {
    closeMenu('frequency');
    if (value && value !== state.updateFrequency) state.updateFrequency = value;
  }

  async function onCheckUpdate(): Promise<void> {
    if (state.updateStatus === 'checking') return;
    if (!isDesktopHost()) {
      state.updateStatus = 'error';
      state.updateStatusDetail = t.value.updateNotInApp || t.value.updateFailed;
      return;
    }
    state.updateStatus = 'checking';
    state.updateStatusDetail = '';
    try {
      const info = await probeForUpdate();
      await markUpdateChecked().catch((error) => console.error('[settings] mark update checked failed:', error));
      if (!info) {
        state.updateStatus = 'latest';
        return;
      }
      state.updateStatusDetail = info.version;
      state.updateStatus = 'available';
      onUpdateAvailable(info);
      await broadcastUpdateAvailable(info);
    } catch (error) {
      console.error('[settings] check update failed:', error);
      state.updateStatus = 'error';
      state.updateStatusDetail = t.value.updateFailed;
    }
  }

  function takeSounds(stored: ReturnType<typeof saveSoundPrefs>): void {
    state.geeSoundEnabled = stored.enabled;
    state.successSoundId = stored.successId;
    state.failSoundId = stored.failedId;
  }

  function onGeeSoundEnabledChange(enabled: boolean): void {
    if (enabled === state.geeSoundEnabled) return;
    if (!enabled) closeMenu('successSound', 'failSound');
    takeSounds(saveSoundPrefs({ enabled }));
  }

  function onSuccessSoundSelect(id: SoundId): void {
    closeMenu('successSound');
    if (id && id !== state.successSoundId) takeSounds(saveSoundPrefs({ successId: id }));
  }

  function onFailSoundSelect(id: SoundId): void {
    closeMenu('failSound');
    if (id && id !== state.failSoundId) takeSounds(saveSoundPrefs({ failedId: id }));
  }

  async function onSystemNotificationEnabledChange(enabled: boolean): Promise<void> {
    if (state.systemNotificationBusy || enabled === state.systemNotificationEnabled) return;
    state.systemNotificationHint = '';
    if (!enabled) {
      state.systemNotificationEnabled = saveSystemNotificationPref({ enabled: false }).enabled;
      return;
    }
    state.systemNotificationBusy = true;
    try {
      const preview = t.value.systemNotificationPreview ?? {
        title: 'Orbiquill Studio',
        body: '系统通知已开启。任务完成或失败时会在此提醒您。',
      };
      const allowed = !isDesktopHost() || (await previewSystemNotification(preview));
      state.systemNotificationEnabled = saveSystemNotificationPref({ enabled: allowed }).enabled;
      if (!allowed) {
        state.systemNotificationHint =
          t.value.systemNotificationPermissionDenied ||
          '未能获得系统通知权限，请在系统设置中允许 Orbiquill Studio 发送通知。';
      }
    } finally {
      state.systemNotificationBusy = false;
    }
  }

  const label = (options: readonly { value: string; label: string }[], value: string) =>
    options.find((option) => option.value === value)?.label ?? value;

  return reactive({
    ...toRefs(state),
    updateFrequencyOptions,
    activeFrequencyLabel: computed(() => label(updateFrequencyOptions.value, state.updateFrequency)),
    updateBusy,
    updateStatusLabel,
    onFrequencySelect,
    onCheckUpdate,
    themeTabs,
    onThemeChange: onThemeChosen,
    langOptions,
    onLangSelect: onLanguageChosen,
    soundOptions,
    activeSuccessSoundLabel: computed(() => label(soundOptions.value, state.successSoundId)),
    activeFailSoundLabel: computed(() => label(soundOptions.value, state.failSoundId)),
    successSoundUrl: computed(() => soundClipUrl(state.successSoundId, 'success')),
    failSoundUrl: computed(() => soundClipUrl(state.failSoundId, 'failed')),
    onGeeSoundEnabledChange,
    onSuccessSoundSelect,
    onFailSoundSelect,
    playSuccessSoundPreview: () => playSoundClip(state.successSoundId, 'success'),
    playFailSoundPreview: () => playSoundClip(state.failSoundId, 'failed'),
    onSystemNotificationEnabledChange,
    // For radio groups, which must show the value in force even when a choice is refused.
    soundSwitch: computed({ get: () => state.geeSoundEnabled, set: onGeeSoundEnabledChange }),
    notificationSwitch: computed({
      get: () => state.systemNotificationEnabled,
      set: (enabled: boolean) => void onSystemNotificationEnabledChange(enabled),
    }),
  });
}
