import { defineAsyncComponent, type Component } from 'vue';
import CondaEnv from './environments/conda-env.vue';
import { installUpdate, type UpdateInstaller } from './updater/updates';

/**
 * What the root and the dashboard host. The frame already passes each of them its properties and handles its events
 * (see App.vue, dashboard.vue and dashboard-dialogs.vue), so a feature only adds its entry below. Without an entry
 * the frame says that the view is not available, and without a welcome flow a first start opens the dashboard.
 * What a start's first frame does not show has its code loaded when it is first built: the welcome flow, which a start
 * after it never builds, the views behind the Environments view, and the right pane, closed until something is chosen.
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
  templates: defineAsyncComponent(() => import('./templates/conda_template.vue')),
  templateDialog: defineAsyncComponent(() => import('./templates/add_conda_template.vue')),
  rightPane: defineAsyncComponent(() => import('./right-pane/right-pannel.vue')),
  projects: defineAsyncComponent(() => import('./projects/gee_env.vue')),
  addProject: defineAsyncComponent(() => import('./projects/add_project.vue')),
  welcome: defineAsyncComponent(() => import('./welcome/welcome.vue')),
  settings: defineAsyncComponent(() => import('./settings/settings.vue')),
  feedback: defineAsyncComponent(() => import('./feedback/feedback.vue')),
  installUpdate,
};
