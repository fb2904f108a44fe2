// Why a package edit or an import failed, as the texts that explain it are chosen.
import { isRecord } from '@/values';

export type EditFailureReason = 'notFound' | 'conflict' | 'network' | 'timeout' | 'other';

const failurePatterns: [EditFailureReason, RegExp][] = [
  [
    'notFound',
    /packagesnotfounderror|packagenotfounderror|package not found|nothing provides|could not find|no packages found|unknown package|未注册的包名|not found on channel|matchspec|no matching distribution|not a supported wheel on this platform/,
  ],
  [
    'conflict',
    /unsatisfiableerror|unsatisfiable|incompatible|could not solve|solver|dependency conflict|conflicting dependencies|pins are not satisfiable|resolutionimpossible/,
  ],
  [
    'network',
    /network|connection (?:timed? ?out|refused|reset|aborted)|timed? ?out|ssl|tls|proxy|dns|resolve host|temporary failure in name resolution|unreachable|http\/?\s*[45]\d\d|curl(?:error)?:|failed to download|download failed|could not connect|connection error/,
  ],
];

/** The reason to show for an ended edit; none for one that finished or was cancelled. */
export function classifyEditFailure({
  status,
  message,
}: {
  status?: unknown;
  message?: unknown;
}): EditFailureReason | null {
  const state = String(status ?? '')
    .trim()
    .toLowerCase();
  if (!state || state === 'finished' || state === 'cancelled') return null;
  if (state === 'timeout') return 'timeout';
  const text = String(message ?? '').toLowerCase();
  if (!text) return 'other';
  return failurePatterns.find(([, pattern]) => pattern.test(text))?.[0] ?? 'other';
}

/** "duplicate" when the backend refused an existing environment name, else "failed". */
export function classifyImportFailure(error: unknown): 'duplicate' | 'failed' {
  const record = isRecord(error) ? error : {};
  const code = String(record.code ?? record.errorCode ?? '').toUpperCase();
  if (code.includes('EXISTS') || code.includes('DUPLICATE')) return 'duplicate';
  const message =
    typeof record.Conda === 'string'
      ? record.Conda
      : typeof record.message === 'string'
        ? record.message
        : typeof error === 'string'
          ? error
          : '';
  return message.includes('已存在') || message.toLowerCase().includes('already exists') ? 'duplicate' : 'failed';
}
