import { cliProgress } from './sections/cli-progress';
import { fillPlaceholders } from './texts';

const keyPrefix = /^cli\.progress\./;
const keysWithoutLegacyText = ['working', 'installingPip', 'editingPackages', 'enablingApis', 'deleteRetry'];

/** The backend's older fixed Chinese messages, and the stage key of each. */
export const legacyProgressTexts = new Map(
  Object.entries(cliProgress['zh-CN'])
    .filter(([key]) => !keysWithoutLegacyText.includes(key))
    .map(([key, text]) => [text, key]),
);

const legacyProgressPatterns: [RegExp, string][] = [
  [/^正在编辑环境 (.+)：安装 (\d+) 个、卸载 (\d+) 个包…$/, 'editingPackages'],
  [/^正在开通 (\d+) 个 API…$/, 'enablingApis'],
  [/^残留重试 (\d+)\/(\d+)…$/, 'deleteRetry'],
];

export function parseProgressMessage(message: string | null | undefined): { key: string; args: string[] } {
  const text = message?.trim() ?? '';
  const [head = '', ...args] = text.split('|');
  const stage = head.replace(keyPrefix, '');
  if (args.length > 0) return { key: stage || 'working', args };
  if (/^[a-z][A-Za-z0-9]*$/.test(stage)) return { key: stage, args };

  for (const [pattern, key] of legacyProgressPatterns) {
    const match = pattern.exec(text);
    if (match) return { key, args: match.slice(1) };
  }
  return { key: legacyProgressTexts.get(text) ?? 'working', args };
}

/** The localised text of a task's progress message; `section` is the `cliProgress` of the current pack. */
export function resolveProgressText(
  message: string | null | undefined,
  section: Readonly<Record<string, string>>,
  fallback: string,
): string {
  const { key, args } = parseProgressMessage(message);
  // Own keys only: a tool may print a word such as "constructor".
  const text = Object.hasOwn(section, key) ? section[key] : section.working;
  return fillPlaceholders(text || fallback, args);
}
