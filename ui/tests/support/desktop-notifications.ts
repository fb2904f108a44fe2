// The desktop's notification server on the test's session bus (tests/programs/fake_desktop_services.cpp), which
// records every Notify call; ORBIQUILL_DESKTOP_SERVICES names the program. Started before the application, inside the
// road's dbus-run-session, and ended with the calling test.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { onTestFinished } from 'vitest';

export interface Notification {
  app: string;
  title: string;
  body: string;
}

// One request as GVariant text: Notify('Orbiquill Studio', uint32 0, 'com.ortwell.orbiquill', 'Title', 'Body', …),
// each string in single quotes, or in double ones when it holds a single quote.
const quoted = /'((?:[^'\\]|\\.)*)'|"((?:[^"\\]|\\.)*)"/g;
const unescape = (text: string) => text.replace(/\\(.)/g, '$1');

function parseNotify(line: string): Notification[] {
  if (!line.startsWith('Notify(')) return [];
  const [app, , title, body] = [...line.matchAll(quoted)].map((match) => unescape(match[1] ?? match[2] ?? ''));
  return [{ app: app ?? '', title: title ?? '', body: body ?? '' }];
}

export async function startNotificationServer() {
  const program = process.env.ORBIQUILL_DESKTOP_SERVICES;
  if (!program) throw new Error('ORBIQUILL_DESKTOP_SERVICES must name the fake_desktop_services executable');
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('the road must run under dbus-run-session');
  const server = spawn(program, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const closed = once(server, 'close');
  onTestFinished(async () => {
    server.kill();
    await closed;
  });
  const lines = createInterface(server.stdout!);
  const requests: string[] = [];
  const ready = new Promise<void>((resolve, reject) => {
    lines.on('line', (line) => (line === 'ready' ? resolve() : requests.push(line)));
    void closed.then(() => reject(new Error('the notification server ended')));
  });
  await ready;
  return {
    /** The notifications shown so far, in order. */
    notifications: (): Notification[] => requests.flatMap(parseNotify),
  };
}
