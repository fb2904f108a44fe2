import { normalizeLanguage, supportedLanguages, type Language } from './languages';
import { addProject } from './sections/add-project';
import { alerts } from './sections/alerts';
import { cliProgress } from './sections/cli-progress';
import { addConda, addPackages, addPackagesError } from './sections/environment-dialogs';
import { env } from './sections/environments';
import { addCondaTemplate, condaTemplates } from './sections/conda-templates';
import { feedback } from './sections/feedback';
import { frame } from './sections/frame';
import { gee } from './sections/gee';
import { geeTasks } from './sections/gee-tasks';
import { navTree } from './sections/nav';
import { settings } from './sections/settings';
import { welcomePack } from './sections/welcome';

// A view keeps its texts in a file of its own under sections/, all languages together, and adds one line here.
function assembleDashboardPack(language: Language) {
  return {
    nav: navTree(language),
    ...frame[language],
    gee: gee[language],
    addProject: addProject[language],
    gee_tasks: geeTasks[language],
    settings: settings[language],
    ...alerts[language],
    feedback: feedback[language],
    cliProgress: cliProgress[language],
    env: env[language],
    addConda: addConda[language],
    addPackages: addPackages[language],
    addPackagesError: addPackagesError[language],
    addCondaTemplate: addCondaTemplate[language],
    conda_templates: condaTemplates[language],
  };
}

export type DashboardPack = ReturnType<typeof assembleDashboardPack>;

export const dashboardPack = Object.fromEntries(
  supportedLanguages.map((language) => [language, assembleDashboardPack(language)]),
) as Record<Language, DashboardPack>;

export function getDashboardPack(code: string | null | undefined): DashboardPack {
  return dashboardPack[normalizeLanguage(code)];
}

export function getWelcomePack(code: string | null | undefined) {
  return welcomePack[normalizeLanguage(code, 'en-US')];
}
