// The sign-in block of the Projects view: the browser sign-in of the application's own Google Cloud CLI.
import { onScopeDispose, ref } from 'vue';
import { backendApi, callBackend, isDesktopHost, openUrl, subscribe, type Unsubscribe } from '@/bridge';
import { isRecord, trimmedText } from '@/values';

export type SignInState = 'idle' | 'starting' | 'waiting' | 'success' | 'failed';

const pollMs = 2500;
const previewWaitMs = 900;

export function openInBrowser(url: string): Promise<unknown> {
  if (isDesktopHost()) return openUrl(url);
  window.open(url, '_blank', 'noopener,noreferrer');
  return Promise.resolve();
}

/** `signedIn` runs a forced detection; `previewSignedIn` stands for it in the browser preview. */
export function useProjectSignIn(signedIn: () => void, previewSignedIn: () => void) {
  const state = ref<SignInState>('idle');
  const authUrl = ref<string | null>(null);
  let poll: number | undefined;
  let finishedSubscription: Promise<Unsubscribe | void> | undefined;
  let disposed = false;

  function stopPolling(): void {
    clearInterval(poll);
    poll = undefined;
  }

  function succeed(): void {
    state.value = 'success';
    stopPolling();
    signedIn();
  }

  function onFinished(payload: unknown): void {
    if (isRecord(payload) && payload.success === true) return succeed();
    state.value = 'failed';
    console.warn('[gee-env] gcloud auth finished:', isRecord(payload) ? payload.message : payload);
    stopPolling();
  }

  /** Also a sign-in finished in the welcome flow or the settings window refreshes the view. */
  function followFinished(): void {
    if (disposed || !isDesktopHost() || finishedSubscription) return;
    finishedSubscription = subscribe('welcome-gcloud-auth-finished', ({ payload }) => onFinished(payload)).catch(
      (error) => console.warn('[gee-env] listen gcloud auth failed:', error),
    );
  }

  async function check(silent: boolean): Promise<void> {
    try {
      const status = await callBackend(backendApi.checkWelcomeGcloudLogin);
      if (isRecord(status) && status.loggedIn === true) succeed();
    } catch (error) {
      if (silent) return;
      console.error('[gee-env] refresh login status failed:', error);
      state.value = 'failed';
    }
  }

  async function start(): Promise<void> {
    if (state.value === 'starting' || state.value === 'waiting') return;
    state.value = 'starting';
    if (!isDesktopHost()) {
      state.value = 'waiting';
      setTimeout(() => {
        if (disposed) return;
        state.value = 'success';
        previewSignedIn();
      }, previewWaitMs);
      return;
    }
    followFinished();
    try {
      const started = await callBackend(backendApi.startWelcomeGcloudLogin);
      const url = isRecord(started) ? trimmedText(started.authUrl) : '';
      authUrl.value = url || null;
      if (url) await openInBrowser(url);
      if (state.value !== 'starting') return;
      state.value = 'waiting';
      stopPolling();
      poll = window.setInterval(() => void check(true), pollMs);
    } catch (error) {
      console.error('[gee-env] start google login failed:', error);
      state.value = 'failed';
      stopPolling();
    }
  }

  async function refresh(): Promise<void> {
    if (state.value === 'waiting' && authUrl.value) await openInBrowser(authUrl.value).catch(() => {});
    await check(false);
  }

  /** What a detection found. */
  function detected(loggedIn: boolean): void {
    if (loggedIn) {
      state.value = 'success';
      stopPolling();
    } else if (state.value === 'success') state.value = 'idle';
  }

  onScopeDispose(() => {
    disposed = true;
    stopPolling();
    void finishedSubscription?.then((unsubscribe) => unsubscribe?.());
  });

  return { state, start, refresh, detected, followFinished };
}
