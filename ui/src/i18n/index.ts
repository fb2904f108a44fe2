export * from './languages';
export { getDashboardPack, getWelcomePack, type DashboardPack } from './packs';
export { resolveProgressText } from './progress';
export { errorToastTexts } from './sections/error-toast';
export type { NavItem } from './sections/nav';
export { fillPlaceholders } from './texts';
