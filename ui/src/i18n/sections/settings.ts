import { translated } from '../texts';

/** The settings window and updates. */
export const settings = translated({
  'en-US': {
    title: 'Settings',
    updateToastMessage: 'Orbiquill Studio {version} is available. Install now?',
    updateToastLater: 'Later',
    updateToastInstall: 'Install',
    updateDownloading: 'Downloading {version}… {progress}%',
    updateInstalling: 'Installing, restarting soon…',
    updateInstallFailed: 'Failed to install the update. Please try again.',
  },
  'zh-CN': {
    title: '设置',
    updateToastMessage: 'Orbiquill Studio {version} 已发布，是否立即安装？',
    updateToastLater: '稍后',
    updateToastInstall: '安装',
    updateDownloading: '正在下载 {version}… {progress}%',
    updateInstalling: '正在安装，即将重启…',
    updateInstallFailed: '更新安装失败，请重试。',
  },
  'zh-HK': {
    title: '設定',
    updateToastMessage: 'Orbiquill Studio {version} 已推出，是否立即安裝？',
    updateToastLater: '稍後',
    updateToastInstall: '安裝',
    updateDownloading: '正在下載 {version}… {progress}%',
    updateInstalling: '正在安裝，即將重新啟動…',
    updateInstallFailed: '更新安裝失敗，請重試。',
  },
  'es-ES': {
    title: 'Ajustes',
    updateToastMessage: 'Orbiquill Studio {version} está disponible. ¿Instalar ahora?',
    updateToastLater: 'Más tarde',
    updateToastInstall: 'Instalar',
    updateDownloading: 'Descargando {version}… {progress} %',
    updateInstalling: 'Instalando; se reiniciará en breve…',
    updateInstallFailed: 'No se ha podido instalar la actualización. Inténtalo de nuevo.',
  },
  'fr-FR': {
    title: 'Paramètres',
    updateToastMessage: 'Orbiquill Studio {version} est disponible. L’installer maintenant ?',
    updateToastLater: 'Plus tard',
    updateToastInstall: 'Installer',
    updateDownloading: 'Téléchargement de {version}… {progress} %',
    updateInstalling: 'Installation en cours, redémarrage imminent…',
    updateInstallFailed: 'Échec de l’installation de la mise à jour. Veuillez réessayer.',
  },
});
