import { inject, type InjectionKey } from 'vue';
import type { SettingsState } from './use-settings-state';

export type SettingsContext = SettingsState;

export const settingsContextKey: InjectionKey<SettingsContext> = Symbol('orbiquill-settings-ctx');

/** What the `settings` component hands its tabs. */
export function useSettingsContext(): SettingsContext {
  const context = inject(settingsContextKey);
  if (!context) throw new Error('A settings tab outside the settings component');
  return context;
}
