import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  loadSoundPrefs,
  loadSystemNotificationPref,
  notifyIfEnabled,
  playFinishSound,
  playSoundClip,
  saveSoundPrefs,
  soundClipUrl,
  soundThemeIds,
} from '@/alerts/finish-alerts';
import { installFakeHost } from '../support/fake-host';

beforeEach(() => localStorage.clear());

describe('the stored preferences', () => {
  it('default to sounds on with spring, and notifications off', () => {
    expect(loadSoundPrefs()).toEqual({ enabled: true, successId: 'spring', failedId: 'spring' });
    expect(loadSystemNotificationPref()).toEqual({ enabled: false });
  });

  it.each([
    [
      { enabled: 'no', successId: 'nebula', failedId: 'warp' },
      { enabled: true, successId: 'spring', failedId: 'warp' },
    ],
    [{ enabled: false }, { enabled: false, successId: 'spring', failedId: 'spring' }],
    ['not json', { enabled: true, successId: 'spring', failedId: 'spring' }],
  ])('read %j as %j', (stored, prefs) => {
    localStorage.setItem('orbiquill.gee-sounds', typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(loadSoundPrefs()).toEqual(prefs);
  });

  it('count a notification switch stored as the text "true" as off', () => {
    localStorage.setItem('orbiquill.system-notification', JSON.stringify({ enabled: 'true' }));
    expect(loadSystemNotificationPref().enabled).toBe(false);
  });

  it('merge a change into what is stored', () => {
    saveSoundPrefs({ failedId: 'bamboo' });
    expect(saveSoundPrefs({ enabled: false, successId: 'unknown' })).toEqual({
      enabled: false,
      successId: 'spring',
      failedId: 'bamboo',
    });
  });
});

describe('the clips', () => {
  it('exist for every theme and kind; resonance succeeds with quasar’s clip', () => {
    for (const id of soundThemeIds) {
      for (const kind of ['success', 'failed'] as const) expect(soundClipUrl(id, kind)).toMatch(/\.mp3$/);
    }
    expect(soundClipUrl('resonance', 'success')).toBe(soundClipUrl('quasar', 'success'));
    expect(soundClipUrl('warp', 'failed')).toMatch(/Wrap_failed/);
    expect(soundClipUrl('glimmer', 'failed')).toMatch(/Glimmerj_failed/);
  });

  describe('played', () => {
    const played: string[] = [];
    beforeEach(() => {
      played.length = 0;
      vi.stubGlobal(
        'fetch',
        vi.fn(async (url: string) => ({ blob: async () => new Blob([url]) })),
      );
      vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: (blob: Blob) => `blob:${(blob as Blob).size}` }));
      vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(async function (this: HTMLMediaElement) {
        played.push(this.src);
      });
      vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    });
    afterEach(() => vi.unstubAllGlobals());

    it('only the last of two quick alerts is heard', async () => {
      await Promise.all([playSoundClip('spring', 'success'), playSoundClip('bamboo', 'failed')]);
      expect(played).toHaveLength(1);
    });

    it('nothing while sounds are off', async () => {
      saveSoundPrefs({ enabled: false });
      await playFinishSound('success');
      expect(played).toEqual([]);
    });
  });
});

it('notifies only while the switch is on', async () => {
  const host = installFakeHost({ show_system_notification: () => null });
  await notifyIfEnabled({ title: 'Success!', body: 'done' });
  localStorage.setItem('orbiquill.system-notification', JSON.stringify({ enabled: true }));
  await notifyIfEnabled({ title: '  Success!  ', body: 7 });
  expect(host.argsOf('show_system_notification')).toEqual([{ title: 'Success!', body: '' }]);
});
