import { computed, reactive, ref } from 'vue';
import { backendApi, callBackend, currentWindow, isDesktopHost, openUrl } from '@/bridge';
import { applyDocumentLanguage, fillPlaceholders, getDashboardPack, normalizeLanguage } from '@/i18n';
import { aboutLinks } from '@/links';
import { isRecord, isNonEmptyText } from '@/values';
import { changeTheme, saveLanguage } from './preferences';
import { useGeneralTab } from './use-general-tab';
import { useGoogleCloudTab } from './use-google-cloud-tab';
import { useSyncTab } from './use-sync-tab';
import { readUpdatePrefs, type UpdateInfo } from '@/updater/updates';

export type MenuId = 'frequency' | 'language' | 'successSound' | 'failSound' | 'organization';
export const buildNumber = '202609';
export type TabId = 'general' | 'googleCloud' | 'sync' | 'dataPrivacy' | 'about';

interface Options {
  language: () => string | undefined;
  standalone: () => boolean;
  themePreference: { value: string };
  version: { value: string };
  emitLanguage: (code: string) => void;
  emitTheme: (preference: string) => void;
  emitUpdateAvailable: (info: UpdateInfo) => void;
  emitClose: () => void;
}

/** The state and handlers of the settings component, which its tabs read through the settings context. */
export function useSettingsState(options: Options) {
  const language = ref(options.language() || 'en-US');
  const pack = computed(() => getDashboardPack(language.value));
  const activeTab = ref<TabId>('general');
  const openMenu = ref<MenuId | null>(null);
  const settingsLoaded = ref(false);

  const closeMenu = (...ids: string[]) => {
    if (openMenu.value && ids.includes(openMenu.value)) openMenu.value = null;
  };

  function applyLanguage(code: string | undefined | null): void {
    if (!code) return;
    language.value = code;
    applyDocumentLanguage(code);
  }

  function onThemeChosen(preference: string): void {
    if (!preference || preference === options.themePreference.value) return;
    options.themePreference.value = preference;
    options.emitTheme(preference);
    void changeTheme(preference, '[settings]');
  }

  function onLanguageChosen(code: string): void {
    openMenu.value = null;
    if (!code || code === language.value) return;
    applyLanguage(code);
    options.emitLanguage(code);
    void saveLanguage(normalizeLanguage(code), '[settings]');
  }

  const general = useGeneralTab({
    pack,
    settingsLoaded,
    closeMenu,
    onThemeChosen,
    onLanguageChosen,
    onUpdateAvailable: options.emitUpdateAvailable,
  });
  const googleCloud = useGoogleCloudTab({ pack, closeMenu });
  const sync = useSyncTab({ pack, language });

  function toggleMenu(id: MenuId): void {
    if (id === 'frequency' && !general.autoCheckUpdate) return;
    openMenu.value = openMenu.value === id ? null : id;
  }

  const privacy = reactive({ exportingLogs: false, exportHint: '' });

  async function openAboutLink(key: string): Promise<void> {
    const url = (aboutLinks as Record<string, string>)[key];
    if (!url) return;
    if (!isDesktopHost()) {
      window.open(url, '_blank', 'noopener,noreferrer');
      return;
    }
    await openUrl(url).catch((error) => console.error('[settings] open about link failed:', error));
  }

  async function onExportLogs(): Promise<void> {
    if (!isDesktopHost() || privacy.exportingLogs) return;
    privacy.exportingLogs = true;
    privacy.exportHint = '';
    try {
      await callBackend(backendApi.exportLogs);
      privacy.exportHint = pack.value.settings.exportLogsDone;
    } catch {
      privacy.exportHint = pack.value.settings.exportLogsFailed;
    } finally {
      privacy.exportingLogs = false;
    }
  }

  async function loadSettingsState(): Promise<void> {
    if (!isDesktopHost()) {
      if (!options.version.value) options.version.value = 'browser-preview';
      googleCloud.loadPreview();
      settingsLoaded.value = true;
      return;
    }
    try {
      const [settings, version] = await Promise.all([
        callBackend(backendApi.getSettings),
        options.version.value ? Promise.resolve(null) : callBackend(backendApi.getAppVersion),
      ]);
      if (isNonEmptyText(version)) options.version.value = version;
      if (!options.language() && isRecord(settings) && isNonEmptyText(settings.language))
        applyLanguage(settings.language);
      if (isRecord(settings) && isNonEmptyText(settings.theme)) options.themePreference.value = settings.theme;
      const prefs = readUpdatePrefs(settings, {
        autoCheckUpdate: general.autoCheckUpdate,
        updateCheckFrequency: general.updateFrequency,
      });
      general.autoCheckUpdate = prefs.autoCheckUpdate;
      general.updateFrequency = prefs.updateCheckFrequency;
      if (isRecord(settings)) googleCloud.loadStored(settings.gcloud);
      if (options.standalone())
        await currentWindow()
          .setTitle(pack.value.settings.title)
          .catch(() => {});
    } catch {
      // The tabs keep their defaults.
    }
    settingsLoaded.value = true;
  }

  function closeSettings(): void {
    if (options.standalone() && isDesktopHost()) {
      currentWindow()
        .close()
        .catch((error) => {
          console.error('[settings] close window failed:', error);
          options.emitClose();
        });
      return;
    }
    options.emitClose();
  }

  return reactive({
    t: computed(() => pack.value.settings),
    themeCopy: computed(() => pack.value.theme),
    languageCopy: computed(() => pack.value.language),
    pack,
    language,
    activeTab,
    openMenu,
    toggleMenu,
    closeMenu,
    settingsLoaded,
    isDesktopHost: isDesktopHost(),
    appTheme: computed(() => options.themePreference.value),
    appLang: language,
    appVersion: computed(() => options.version.value),
    versionBuildLabel: computed(() =>
      fillPlaceholders(pack.value.settings.versionBuildLabel, {
        version: options.version.value || pack.value.settings.versionUnknown || '—',
        build: buildNumber,
      }),
    ),
    general,
    googleCloud,
    sync,
    networkEndpoints: computed(() => {
      const list: unknown = pack.value.settings.networkEndpoints;
      return Array.isArray(list) ? (list as { host: string; purpose: string }[]) : [];
    }),
    privacy,
    onExportLogs,
    onOpenPrivacyPolicy: () => openAboutLink('privacy'),
    openAboutLink,
    applyLanguage,
    loadSettingsState,
    closeSettings,
  });
}

export type SettingsState = ReturnType<typeof useSettingsState>;
