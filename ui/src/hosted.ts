import type { Component } from 'vue';
import AddConda from './environments/add_conda.vue';
import AddPackages from './environments/add_packages.vue';
import CondaEnv from './environments/conda-env.vue';
import Feedback from './feedback/feedback.vue';
import AddProject from './projects/add_project.vue';
import GeeEnv from './projects/gee_env.vue';
import RightPannel from './right-pane/right-pannel.vue';
import Settings from './settings/settings.vue';
import AddCondaTemplate from './templates/add_conda_template.vue';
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
  addConda: AddConda,
  addPackages: AddPackages,
  templates: CondaTemplate,
  templateDialog: AddCondaTemplate,
  rightPane: RightPannel,
  projects: GeeEnv,
  addProject: AddProject,
  welcome: Welcome,
  settings: Settings,
  feedback: Feedback,
  installUpdate,
};
