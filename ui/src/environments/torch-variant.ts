// The PyTorch variant that a creation or a package edit asks for, and the one that an environment already has.
import { isPcHost } from '@/bridge';
import { trimmedText } from '@/values';

export const torchVariants = ['cpu', 'cuda'] as const;
export type TorchVariant = (typeof torchVariants)[number];

export function isTorchVariant(value: unknown): value is TorchVariant {
  return torchVariants.includes(value as TorchVariant);
}

/** CPU and CUDA are the same word in every language, unless a pack names them. */
export function torchVariantOptions(section: object) {
  const names = (section as { pytorchVariants?: Partial<Record<TorchVariant, string>> }).pytorchVariants;
  return [
    { value: 'cpu' as const, label: names?.cpu || 'CPU' },
    { value: 'cuda' as const, label: names?.cuda || 'CUDA' },
  ];
}

/** PyTorch comes as CPU or CUDA wheels on the desktop hosts; a request for pytorch there must name one. */
export function needsTorchVariant(names: readonly unknown[]): boolean {
  return isPcHost() && names.some((name) => trimmedText(name).toLowerCase() === 'pytorch');
}

export function detectTorchBuildVariant(text: unknown): TorchVariant | null {
  const value = String(text ?? '').toLowerCase();
  if (!value) return null;
  if (/(?:^|[+_])cu\d{3,4}(?:$|[^0-9])/.test(value) || value.includes('cuda')) return 'cuda';
  if (value.includes('cpu')) return 'cpu';
  return null;
}

export function detectInstalledTorchVariant(
  records: readonly { name?: unknown; build?: unknown; version?: unknown }[],
): TorchVariant | null {
  let cudaMarked = false;
  let cpuMarked = false;
  let torch: TorchVariant | null = null;
  for (const record of records) {
    const name = trimmedText(record?.name).toLowerCase();
    if (name === 'pytorch-cuda') cudaMarked = true;
    else if (name === 'pytorch' || name === 'torch') {
      torch = detectTorchBuildVariant(record.build) ?? detectTorchBuildVariant(record.version);
    } else if (
      name === 'pytorch-mutex' &&
      String(record.build ?? '')
        .toLowerCase()
        .includes('cpu')
    )
      cpuMarked = true;
    else if (name === 'cpuonly') cpuMarked = true;
  }
  if (cudaMarked || torch === 'cuda') return 'cuda';
  if (torch === 'cpu' || cpuMarked) return 'cpu';
  return null;
}
