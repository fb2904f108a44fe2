import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import type { Component } from 'vue';
import { cellStyle, sortRows } from '@/widgets/table-cells';
import GenericTable from '@/widgets/table.vue';
import { mountSettled, textsOf } from '../support/components';

describe('sortRows', () => {
  it.each([
    ['asc', [10, '9', '', null, 'abc'], ['9', 10, 'abc', '', null]],
    ['desc', [10, '9', '', null, 'abc'], ['abc', 10, '9', '', null]],
    ['asc', ['1.5', '-2', '1.25', 0], ['-2', 0, '1.25', '1.5']],
    ['asc', ['file10', 'File2', 'file1'], ['file1', 'File2', 'file10']],
    ['desc', ['é', 'E', 'e', 'f'], ['f', 'é', 'E', 'e']],
  ] as const)('orders %s %j', (order, values, sorted) => {
    const rows = Object.freeze(values.map((value) => ({ value })));
    expect(sortRows(rows, { key: 'value', label: '' }, order).map(({ value }) => value)).toEqual(sorted);
  });

  it("prefers the column's sortValue", () => {
    const column = { key: 'name', label: '', sortValue: (row: { name: string }) => row.name.length };
    expect(sortRows([{ name: 'aa' }, { name: 'z' }], column, 'asc')).toEqual([{ name: 'z' }, { name: 'aa' }]);
  });
});

it.each([
  [{}, '80px', false, { minWidth: '80px', maxWidth: '80px', whiteSpace: 'nowrap', textOverflow: 'ellipsis' }],
  [{}, '40%', true, { minWidth: 0, maxWidth: '40%', overflowWrap: 'break-word' }],
  [{ wrap: false, minWidth: 20, maxWidth: 90 }, undefined, true, { minWidth: '20px', textOverflow: 'ellipsis' }],
  [{ wrap: true }, undefined, false, { whiteSpace: 'normal' }],
])('cellStyle of %j, width %s, fit %s', (column, width, fit, style) => {
  expect(cellStyle({ key: 'k', label: '', ...column }, width, fit)).toMatchObject(style);
});

describe('table', () => {
  const Table = GenericTable as Component;
  const columns = [
    { key: 'name', label: 'Name' },
    { key: 'size', label: 'Size', sortable: true },
  ];
  const rows = [
    { name: 'b', size: 2 },
    { name: 'c', size: 3 },
    { name: 'a', size: 1 },
  ];
  const firstCells = 'td:first-child';

  it('sorts by sortable headers only, and reports rows as shown', async () => {
    const table = await mountSettled(Table, { columns, rows });
    const [name, size] = table.findAll('th');
    for (const [header, names] of [
      [name, 'bca'],
      [size, 'abc'],
      [size, 'cba'],
    ] as const) {
      await header!.trigger('click');
      expect(textsOf(table, firstCells).join('')).toBe(names);
    }
    expect(table.emitted('sortChange')).toEqual([[{ key: 'size', order: 'asc' }], [{ key: 'size', order: 'desc' }]]);
    expect(table.emitted('update:sortKey')).toBeUndefined();
    expect(name!.find('svg').exists()).toBe(false);

    await table.get('tbody tr').trigger('click');
    expect(table.emitted('row-click')).toEqual([[{ row: rows[1], index: 0 }]]);
  });

  it.each([
    [true, ['100px', '40%', '']],
    [false, ['', '40%', '']],
  ])('gives a fitted column its minimum width as its share (fit %s)', async (fit, widths) => {
    const sized = [
      { key: 'name', label: 'Name', minWidth: 100 },
      { key: 'path', label: 'Path', width: '40%', minWidth: 60 },
      { key: 'size', label: 'Size' },
    ];
    const table = await mountSettled(Table, { columns: sized, rows, fit });
    expect(table.findAll('col').map((col) => (col.element as HTMLElement).style.width)).toEqual(widths);
  });

  it('follows a changed default order', async () => {
    const table = await mountSettled(Table, { columns, rows, defaultSortKey: 'size' });
    await table.setProps({ defaultSortOrder: 'desc' });
    expect(textsOf(table, firstCells)).toEqual(['c', 'b', 'a']);
  });

  it('only asks for a change when the parent owns the order', async () => {
    const table = await mountSettled(Table, { columns, rows, sortKey: 'size', sortOrder: 'asc' });
    await table.get('th:last-child').trigger('click');
    expect(table.emitted('update:sortOrder')).toEqual([['desc']]);
    expect(textsOf(table, firstCells)).toEqual(['a', 'b', 'c']);
  });

  it('shows values as text, and a dash for empty ones except at the start of a filled row', async () => {
    const table = await mountSettled(Table, { columns, rows: [{ name: '<b>x</b>' }, { size: 0 }, {}] });
    expect(textsOf(table, 'td')).toEqual(['<b>x</b>', '—', '', '0', '—', '—']);
  });

  it("renders a column's slot", () => {
    const slots = { 'cell-size': ({ value }: { value: number }) => `${value} MB` };
    const table = mount(Table, { props: { columns, rows }, slots });
    expect(textsOf(table, 'td:last-child')).toEqual(['2 MB', '3 MB', '1 MB']);
  });
});
