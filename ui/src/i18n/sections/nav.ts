import type { Language } from '../languages';
import { translated } from '../texts';

export interface NavItem {
  id: string;
  label: string;
  children?: NavItem[];
}

const navLabels = translated({
  'en-US': {
    conda: 'Conda Environments',
    'env-list': 'Environments',
    'model-list': 'Templates',
    gee: 'GEE Environments',
    'project-list': 'Projects',
    feedback: 'Feedback',
    settings: 'Settings',
  },
  'zh-CN': {
    conda: 'Conda 环境',
    'env-list': '环境列表',
    'model-list': '模版',
    gee: 'GEE 环境',
    'project-list': '项目',
    feedback: '反馈',
    settings: '设置',
  },
  'zh-HK': {
    conda: 'Conda 環境',
    'env-list': '環境列表',
    'model-list': '範本',
    gee: 'GEE 環境',
    'project-list': '項目',
    feedback: '意見回饋',
    settings: '設定',
  },
  'es-ES': {
    conda: 'Entornos Conda',
    'env-list': 'Entornos',
    'model-list': 'Plantillas',
    gee: 'Entornos GEE',
    'project-list': 'Proyectos',
    feedback: 'Comentarios',
    settings: 'Ajustes',
  },
  'fr-FR': {
    conda: 'Environnements Conda',
    'env-list': 'Environnements',
    'model-list': 'Modèles',
    gee: 'Environnements GEE',
    'project-list': 'Projets',
    feedback: 'Commentaires',
    settings: 'Paramètres',
  },
});

export function navTree(language: Language): NavItem[] {
  const labels = navLabels[language];
  const item = (id: keyof typeof labels): NavItem => ({ id, label: labels[id] });
  return [
    { ...item('conda'), children: [item('env-list'), item('model-list')] },
    { ...item('gee'), children: [item('project-list')] },
    item('feedback'),
    item('settings'),
  ];
}
