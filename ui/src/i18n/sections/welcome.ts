import { translated } from '../texts';

export const welcomePack = translated({
  'en-US': {
    fileImportHint: "Orbiquill Studio is initializing. You can import your environment template once it's ready.",
  },
  'zh-CN': {
    fileImportHint: 'Orbiquill Studio 正在初始化，就绪后即可导入你的环境模版。',
  },
  'zh-HK': {
    fileImportHint: 'Orbiquill Studio 正在初始化，就緒後即可匯入你的環境範本。',
  },
  'es-ES': {
    fileImportHint: 'Orbiquill Studio se está iniciando. Podrás importar tu plantilla de entorno cuando esté listo.',
  },
  'fr-FR': {
    fileImportHint:
      'Orbiquill Studio s’initialise. Vous pourrez importer votre modèle d’environnement dès qu’il sera prêt.',
  },
});
