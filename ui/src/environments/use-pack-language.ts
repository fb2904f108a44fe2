import { onMounted, ref, watch } from 'vue';
import { isDesktopHost } from '@/bridge';
import { detectSystemLanguage } from '@/i18n';
import { readStoredLanguage } from '@/settings/preferences';

/** The language of a view or dialog: its property, else the system's in the preview, else the stored one. */
export function usePackLanguage(property: () => string | null | undefined) {
  const language = ref<string>(property() || detectSystemLanguage());
  watch(property, (code) => code && (language.value = code));
  onMounted(async () => {
    if (!property() && isDesktopHost()) {
      const stored = await readStoredLanguage().catch(() => detectSystemLanguage());
      if (!property()) language.value = stored;
    }
  });
  return language;
}
