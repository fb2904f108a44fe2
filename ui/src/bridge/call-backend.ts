import { describeError, stackOf } from '@/errors/describe-error';
import { reportUiError } from '@/errors/report';
import { isRecord } from '@/values';
import type { InvokeOutcome } from './shell/transport';

type Unwrapped<T> = T extends { status: 'ok'; data: infer Data } ? Data : T extends { status: 'error' } ? never : T;

/**
 * Runs one `backendApi` call and resolves with its result. A failed command is reported (in the error toast too,
 * if asked) and then thrown as it came, so that the caller can read its `code` and `message`.
 */
export async function callBackend<T>(call: () => Promise<T>, { toast = false } = {}): Promise<Unwrapped<T>> {
  const answer = await call();
  if (!isRecord(answer) || !('status' in answer)) return answer as Unwrapped<T>;

  const outcome = answer as InvokeOutcome<Unwrapped<T>>;
  if (outcome.status === 'ok') return outcome.data;

  const { error } = outcome;
  const code = isRecord(error) && 'code' in error ? String(error.code) : 'INVOKE_ERROR';
  await reportUiError({ source: 'invoke', code, message: describeError(error), stack: stackOf(error) }, { toast });
  throw error;
}
