// A host whose commands the test scripts before the page loads, in `window.scriptedAnswers`: per command either a
// value, `{ fail: message }` or `{ never: true }` (an answer that does not come), each optionally after `delayMs`.
// Without scripted answers the page stays a browser preview. `window.sendScriptedEvent` delivers an event as the
// backend would.

interface Scripted {
  value?: unknown;
  fail?: string;
  never?: boolean;
  delayMs?: number;
}

declare global {
  interface Window {
    scriptedAnswers?: Record<string, Scripted>;
    scriptedCalls?: { command: string; args?: object }[];
    sendScriptedEvent?: (event: string, payload: unknown) => void;
  }
}

export function installScriptedHost(): void {
  const answers = window.scriptedAnswers;
  if (!answers) return;
  const calls = (window.scriptedCalls = [] as { command: string; args?: object }[]);
  const receivers: ((event: string, payload: unknown) => void)[] = [];
  window.sendScriptedEvent = (event, payload) => receivers.forEach((receiver) => receiver(event, payload));
  window.__ORBIQUILL_TRANSPORT__ = {
    platform: 'linux',
    windowLabel: 'main',
    onEvent: (receiver) => void receivers.push(receiver),
    async invoke(command, args) {
      calls.push({ command, args });
      const answer = answers[command] ?? { value: null };
      if (answer.never) return new Promise(() => {});
      if (answer.delayMs) await new Promise((resolve) => setTimeout(resolve, answer.delayMs));
      if (answer.fail !== undefined) return { ok: false, error: { success: false, code: 'E', message: answer.fail } };
      return { ok: true, value: answer.value };
    },
  };
}
