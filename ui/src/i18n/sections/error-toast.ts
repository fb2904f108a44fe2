import { translated } from '../texts';

export const errorToastTexts = translated({
  'en-US': {
    title: 'Orbiquill Studio ran into a small hiccup',
    message: "Don't worry — your data is safely preserved. You can try to reload it.",
    closeAria: 'Close',
  },
  'zh-CN': {
    title: 'Orbiquill Studio 似乎遇到了一个小插曲',
    message: '别担心，当前的数据已安全暂存。你可以重新加载一下试试。',
    closeAria: '关闭',
  },
  'zh-HK': {
    title: 'Orbiquill Studio 似乎遇到了一個小插曲',
    message: '別擔心，目前的資料已安全暫存。你可以重新加載一下試試。',
    closeAria: '關閉',
  },
  'es-ES': {
    title: 'Orbiquill Studio ha tenido un contratiempo',
    message: 'No te preocupes: tus datos están a salvo. Puedes recargar e intentarlo de nuevo.',
    closeAria: 'Cerrar',
  },
  'fr-FR': {
    title: 'Orbiquill Studio a rencontré un petit contretemps',
    message: 'Ne vous inquiétez pas : vos données sont en sécurité. Vous pouvez recharger et réessayer.',
    closeAria: 'Fermer',
  },
});
