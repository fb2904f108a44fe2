import { defineAsyncComponent, type Component } from 'vue';
import CondaEnv from './environments/conda-env.vue';
import GeeEnv from './projects/gee_env.vue';
import RightPannel from './right-pane/right-pannel.vue';
import CondaTemplate from './templates/conda_template.vue';
import { installUpdate, type UpdateInstaller } from './updater/updates';
import Welcome from './welcome/welcome.vue';

/**
 * What the root and the dashboard host. The frame already passes each of them its properties and handles its events
 * (see App.vue, dashboard.vue and dashboard-dialogs.vue), so a feature only adds its entry below. Without an entry
 * the frame says that the view is not available, and without a welcome flow a first start opens the dashboard.
 */
export interface Hosted {
  welcome?: Component;
  settings?: Component;

  environments?: Component;
  templates?: Component;
  projects?: Component;
  feedback?: Component;
  rightPane?: Component;

  addConda?: Component;
  templateDialog?: Component;
  addPackages?: Component;
  addProject?: Component;

  installUpdate?: UpdateInstaller;
}

export const hosted: Hosted = {
  environments: CondaEnv,
  addConda: defineAsyncComponent(() => import('./environments/add_conda.vue')),
  addPackages: defineAsyncComponent(() => import('./environments/add_packages.vue')),
  templates: CondaTemplate,
  templateDialog: defineAsyncComponent(() => import('./templates/add_conda_template.vue')),
  rightPane: RightPannel,
  projects: GeeEnv,
  addProject: defineAsyncComponent(() => import('./projects/add_project.vue')),
  welcome: Welcome,
  settings: defineAsyncComponent(() => import('./settings/settings.vue')),
  feedback: defineAsyncComponent(() => import('./feedback/feedback.vue')),
  installUpdate,
};
