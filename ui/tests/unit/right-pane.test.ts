import { describe, expect, it } from 'vitest';
import RightPannel from '@/right-pane/right-pannel.vue';
import { mountSettled, textsOf } from '../support/components';

const template = { name: 'mine', packages: [{ name: 'gdal', categoryId: 'vectorGis', sizeMb: 120 }, 'rasterio'] };

describe('the right pane', () => {
  it('shows the selected template, or a hint without one', async () => {
    const pane = await mountSettled(RightPannel, { activeNav: 'model-list', expanded: true, language: 'en-US' });
    expect(pane.text()).toContain('Select a template to view packages');
    expect(pane.get('[role="tab"]').text()).toBe('Packages');

    await pane.setProps({ selectedTemplate: template, language: 'zh-CN' });
    expect(pane.get('h2').text()).toBe('mine');
    expect(textsOf(pane, 'tbody tr td:first-child')).toEqual(['gdal', 'rasterio']);
    // The pane holds no channel and no licence: the other columns keep their words whole.
    expect(textsOf(pane, 'thead th')).toEqual(['包名', '分类', '简介', '大小']);
    expect(textsOf(pane, 'tbody tr:first-child td')).toEqual([
      'gdal',
      '矢量与 GIS 基础',
      '地信底层基石，读写百余种地理格式',
      '120 MB',
    ]);
  });

  it.each([
    ['env-list', true],
    ['project-list', true],
    ['feedback', false],
  ])('is shown for %s: %s', async (activeNav, shown) => {
    const pane = await mountSettled(RightPannel, { activeNav, expanded: true });
    expect(pane.get('aside').isVisible()).toBe(shown);
  });

  it('takes no width and no resizer while collapsed', async () => {
    const pane = await mountSettled(RightPannel, { activeNav: 'model-list', expanded: false, width: 500 });
    expect([pane.get('aside').attributes('style'), pane.find('[role="separator"]').exists()]).toEqual([
      'width: 0px;',
      false,
    ]);
  });

  it.each([
    [500, 600],
    [-500, 450],
    [60, 510],
  ])('is dragged %d px to the left from 450 px to %d px', async (distance, width) => {
    const pane = await mountSettled(RightPannel, { activeNav: 'model-list', expanded: true, width: 450 });
    await pane.get('[role="separator"]').trigger('mousedown', { button: 0, clientX: 800 });
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 800 - distance }));
    document.dispatchEvent(new MouseEvent('mouseup'));
    expect(pane.emitted('update:width')).toEqual([[width]]);
    expect(pane.emitted('resizing')).toEqual([[true], [false]]);
  });
});
