// The compute budget of a project: the month's EECU-hour allowance, the hours its tasks used, and the gauge.
import type { GeeTaskSummary } from '@/gee-tasks/task-rules';

/** The noncommercial tiers' monthly allowances, with and without a linked billing account. */
export function eecuAllowanceHours(status: { billingEnabled?: boolean } | null | undefined): number {
  return status?.billingEnabled === true ? 1000 : 150;
}

export function eecuUsedHours(tasks: readonly GeeTaskSummary[] | null | undefined): number {
  let hours = 0;
  for (const { batchEecuUsageSeconds: seconds } of tasks ?? []) {
    if (typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0) hours += seconds / 3600;
  }
  return hours;
}

export const formatAllowance = (hours: number) => (Number.isInteger(hours) ? String(hours) : hours.toFixed(2));

export interface GaugeTexts {
  unit: string;
  consumed: string;
  legend: [string, string, string, string];
}

export interface GaugePalette {
  cruise: string;
  load: string;
  overload: string;
  red: string;
}

export const defaultPalette: GaugePalette = {
  cruise: '#10B981',
  load: '#3B82F6',
  overload: '#F59E0B',
  red: '#EF4444',
};

/** The band colour at a fraction of the scale. */
export function bandColor(fraction: number, palette: GaugePalette): string {
  if (fraction <= 0.5) return palette.cruise;
  if (fraction <= 0.8) return palette.load;
  if (fraction <= 0.95) return palette.overload;
  return palette.red;
}

/** The whole chart option; the pointer stops at the end of the scale, the value text shows the full figure. */
export function eecuGaugeOption(used: number, allowance: number, texts: GaugeTexts, palette: GaugePalette) {
  const colors = [palette.cruise, palette.load, palette.overload, palette.red];
  const pointerColor = bandColor(allowance > 0 ? used / allowance : 1, palette);
  return {
    color: colors,
    tooltip: {
      trigger: 'item',
      formatter: (item: { seriesType?: string; name?: string }) =>
        item.seriesType === 'gauge'
          ? `${used.toFixed(2)} / ${allowance.toFixed(2)} ${texts.unit}`
          : String(item.name ?? ''),
    },
    legend: {
      bottom: 4,
      left: 'center',
      itemWidth: 10,
      itemHeight: 10,
      itemGap: 12,
      selectedMode: false,
      textStyle: { color: '#6B7280', fontSize: 12 },
      data: texts.legend,
    },
    series: [
      {
        type: 'gauge',
        startAngle: 180,
        endAngle: 0,
        center: ['50%', '72%'],
        radius: '82%',
        min: 0,
        max: allowance,
        splitNumber: 8,
        axisLine: {
          lineStyle: {
            width: 6,
            color: [
              [0.5, palette.cruise],
              [0.8, palette.load],
              [0.95, palette.overload],
              [1, palette.red],
            ],
          },
        },
        pointer: {
          icon: 'path://M12.8,0.7l12,40.1H0.7L12.8,0.7z',
          length: '45%',
          width: 10,
          offsetCenter: [0, '-40%'],
          itemStyle: { color: 'auto' },
        },
        axisTick: { length: 8, lineStyle: { color: 'auto', width: 1.5 } },
        splitLine: { length: 14, lineStyle: { color: 'auto', width: 3 } },
        axisLabel: { show: false },
        title: { offsetCenter: [0, '-8%'], fontSize: 14 },
        detail: {
          offsetCenter: [0, '-24%'],
          fontSize: 24,
          valueAnimation: true,
          color: pointerColor,
          formatter: () => `${used.toFixed(2)} ${texts.unit}`,
        },
        data: [{ value: Math.min(used, allowance), name: texts.consumed }],
      },
      {
        type: 'pie',
        radius: 0,
        center: ['50%', '50%'],
        silent: true,
        label: { show: false },
        tooltip: { show: false },
        data: texts.legend.map((name) => ({ value: 1, name })),
      },
    ],
  };
}
