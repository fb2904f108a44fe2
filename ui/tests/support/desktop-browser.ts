// The user's browser for the real window: the stand-in x-www-browser, registered in the home as the desktop's handler
// of web links, which the application's opener (GIO's default handler of a link's scheme) starts. Its calls go to the
// stand-ins' log that fixtureVolume sets up.
import { copyFile, mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { standinCalls } from './fixture-volume';

const entry = 'orbiquill-standin-browser.desktop';

/** Makes the stand-in browser the home's handler of http and https links. */
export async function standinBrowser(home: string): Promise<void> {
  const standin = process.env.ORBIQUILL_STANDIN;
  if (!standin) throw new Error('ORBIQUILL_STANDIN must name the orbiquill-standin executable');
  const program = join(home, '.fixture/browser/x-www-browser');
  await mkdir(dirname(program), { recursive: true });
  await copyFile(standin, program);
  const applications = join(home, '.local/share/applications');
  await mkdir(applications, { recursive: true });
  await writeFile(
    join(applications, entry),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Stand-in browser',
      `Exec=${program} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  await mkdir(join(home, '.config'), { recursive: true });
  await writeFile(
    join(home, '.config/mimeapps.list'),
    `[Default Applications]\nx-scheme-handler/http=${entry}\nx-scheme-handler/https=${entry}\n`,
  );
}

/** The links that reached the browser so far. */
export async function openedLinks(home: string): Promise<string[]> {
  return (await standinCalls(home)).filter(({ tool }) => tool === 'x-www-browser').flatMap(({ args }) => args);
}
