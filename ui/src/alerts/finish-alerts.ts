import { backendApi, isDesktopHost, isPermissionGranted } from '@/bridge';
import { isRecord } from '@/values';

/** The sound themes, in the order in which the settings list them, with their clips' base names. */
const soundThemes = {
  spring: { success: 'Spring_success', failed: 'Spring_failed' },
  glimmer: { success: 'Glimmer_success', failed: 'Glimmerj_failed' },
  resonance: { success: 'Quasar_success', failed: 'Resonance_failed' },
  crystal: { success: 'Crystal_success', failed: 'Crystal_failed' },
  aether: { success: 'Aether_success', failed: 'Aether_failed' },
  pulse: { success: 'Pulse_success', failed: 'Pulse_failed' },
  orbit: { success: 'Orbit_success', failed: 'Orbit_failed' },
  quasar: { success: 'Quasar_success', failed: 'Quasar_failed' },
  signal: { success: 'Signal_success', failed: 'Signal_failed' },
  warp: { success: 'Wrap_success', failed: 'Wrap_failed' },
  serene: { success: 'Serene_success', failed: 'Serene_failed' },
  bamboo: { success: 'Bamboo_success', failed: 'Bamboo_failed' },
} as const;

export type SoundId = keyof typeof soundThemes;
export type SoundKind = 'success' | 'failed';
export const soundThemeIds = Object.keys(soundThemes) as SoundId[];
export const defaultSoundId: SoundId = 'spring';

// Kept as files (never inlined): WebKitGTK plays them from blob: addresses only.
const clipUrls = import.meta.glob<string>('./clips/*.mp3', { eager: true, query: '?url', import: 'default' });

export function normalizeSoundId(value: unknown): SoundId {
  return typeof value === 'string' && value in soundThemes ? (value as SoundId) : defaultSoundId;
}

export function soundClipUrl(id: unknown, kind: SoundKind): string {
  const name = soundThemes[normalizeSoundId(id)][kind];
  return clipUrls[`./clips/${name}.mp3`] ?? clipUrls[`./clips/${soundThemes.spring[kind]}.mp3`] ?? '';
}

export interface SoundPrefs {
  enabled: boolean;
  successId: SoundId;
  failedId: SoundId;
}

const soundKey = 'orbiquill.gee-sounds';
const notificationKey = 'orbiquill.system-notification';

function readStored(key: string): Record<string, unknown> | null {
  try {
    const text = localStorage.getItem(key);
    if (text === null) return null;
    const parsed: unknown = JSON.parse(text);
    return isRecord(parsed) ? parsed : {};
  } catch {
    return null;
  }
}

function writeStored(key: string, value: object): void {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // Storage that refuses is ignored.
  }
}

export function loadSoundPrefs(): SoundPrefs {
  const stored = readStored(soundKey);
  return {
    enabled: stored?.enabled !== false,
    successId: normalizeSoundId(stored?.successId),
    failedId: normalizeSoundId(stored?.failedId),
  };
}

export function saveSoundPrefs(change: Partial<Record<keyof SoundPrefs, unknown>>): SoundPrefs {
  const prefs = loadSoundPrefs();
  if (typeof change.enabled === 'boolean') prefs.enabled = change.enabled;
  if (change.successId !== undefined) prefs.successId = normalizeSoundId(change.successId);
  if (change.failedId !== undefined) prefs.failedId = normalizeSoundId(change.failedId);
  writeStored(soundKey, prefs);
  return prefs;
}

let player: HTMLAudioElement | null = null;
let playing = 0;
const blobUrls = new Map<string, Promise<string>>();

// The application's own scheme cannot be played from directly; a blob: copy can.
function playableUrl(url: string): Promise<string> {
  let playable = blobUrls.get(url);
  if (!playable) {
    playable = fetch(url)
      .then((response) => response.blob())
      .then((blob) => URL.createObjectURL(blob))
      .catch(() => url);
    blobUrls.set(url, playable);
  }
  return playable;
}

/** Plays one clip now, stopping whatever the player was playing. */
export async function playSoundClip(id: unknown, kind: SoundKind): Promise<void> {
  const turn = ++playing;
  try {
    const source = await playableUrl(soundClipUrl(id, kind));
    // A later clip asked for meanwhile wins.
    if (turn !== playing) return;
    player ??= new Audio();
    player.pause();
    player.currentTime = 0;
    player.src = source;
    await player.play();
  } catch {
    // A webview that refuses to play stays silent.
  }
}

export async function playFinishSound(kind: SoundKind): Promise<void> {
  const prefs = loadSoundPrefs();
  if (!prefs.enabled) return;
  await playSoundClip(kind === 'failed' ? prefs.failedId : prefs.successId, kind);
}

export function loadSystemNotificationPref(): { enabled: boolean } {
  return { enabled: readStored(notificationKey)?.enabled === true };
}

export function saveSystemNotificationPref(change: { enabled?: unknown }): { enabled: boolean } {
  const pref = loadSystemNotificationPref();
  if (typeof change.enabled === 'boolean') pref.enabled = change.enabled;
  writeStored(notificationKey, pref);
  return pref;
}

export const isSystemNotificationEnabled = () => loadSystemNotificationPref().enabled;

export async function ensureNotificationPermission(): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    const decided = typeof Notification === 'undefined' ? 'default' : Notification.permission;
    const granted = decided === 'default' ? await isPermissionGranted() : decided === 'granted';
    if (granted) return true;
    return typeof Notification !== 'undefined' && (await Notification.requestPermission()) === 'granted';
  } catch (error) {
    console.error('[gee-task-notify] request permission failed:', error);
    return false;
  }
}

export async function sendSystemNotification(title: string, body = ''): Promise<boolean> {
  try {
    const outcome = await backendApi.showSystemNotification(title, body);
    if (outcome.status === 'error') {
      console.error('[gee-task-notify] showSystemNotification failed:', outcome.error);
      return false;
    }
    return true;
  } catch (error) {
    console.error('[gee-task-notify] showSystemNotification failed:', error);
    return false;
  }
}

export async function previewSystemNotification({ title, body }: { title: unknown; body: unknown }): Promise<boolean> {
  const trimmed = typeof title === 'string' ? title.trim() : '';
  if (!trimmed || !isDesktopHost()) return false;
  const granted = await ensureNotificationPermission();
  const sent = await sendSystemNotification(trimmed, typeof body === 'string' ? body : '');
  return granted || sent;
}

export async function notifyIfEnabled({ title, body }: { title: unknown; body: unknown }): Promise<void> {
  const trimmed = typeof title === 'string' ? title.trim() : '';
  if (!trimmed || !isDesktopHost() || !isSystemNotificationEnabled()) return;
  await sendSystemNotification(trimmed, typeof body === 'string' ? body : '');
}
