// The part of ECharts that the budget gauge needs, registered when the gauge is first drawn.
import { GaugeChart, PieChart } from 'echarts/charts';
import { LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import { init, use, type ECharts } from 'echarts/core';
import { CanvasRenderer } from 'echarts/renderers';

use([CanvasRenderer, GaugeChart, PieChart, TitleComponent, TooltipComponent, LegendComponent]);

export function createChart(element: HTMLElement): ECharts {
  return init(element, undefined, { renderer: 'canvas' });
}

export type { ECharts };
