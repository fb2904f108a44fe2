import type { Component } from 'vue';

export interface TabItem {
  value: string;
  label: string;
  icon?: Component;
  disabled?: boolean;
}

export interface MenuItem {
  key: string;
  label: string;
  disabled?: boolean;
  danger?: boolean;
  active?: boolean;
  dividerBefore?: boolean;
}

export type SortOrder = 'asc' | 'desc';

export interface TableColumn<Row> {
  /** Also the field of the row that the column shows. */
  key: string;
  label: string;
  align?: 'left' | 'center' | 'right';
  width?: number | string;
  minWidth?: number | string;
  maxWidth?: number | string;
  wrap?: boolean;
  sortable?: boolean;
  sortValue?: (row: Row) => unknown;
  cellClass?: string;
}
