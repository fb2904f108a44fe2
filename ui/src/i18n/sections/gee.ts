import { translated } from '../texts';

/** The Google account and its projects. */
export const gee = translated({
  'en-US': {
    detectingShort: 'Checking…',
    noAccount: 'No Google account signed in',
    noOrganization: 'No organization',
    rescan: 'Recheck GEE account',
  },
  'zh-CN': {
    detectingShort: '检测中…',
    noAccount: '未登录 Google 账号',
    noOrganization: '无组织',
    rescan: '重新检测 GEE 账号',
  },
  'zh-HK': {
    detectingShort: '檢測中…',
    noAccount: '未登入 Google 帳戶',
    noOrganization: '沒有組織',
    rescan: '重新檢測 GEE 帳戶',
  },
  'es-ES': {
    detectingShort: 'Comprobando…',
    noAccount: 'No hay ninguna cuenta de Google conectada',
    noOrganization: 'Sin organización',
    rescan: 'Volver a comprobar la cuenta de GEE',
  },
  'fr-FR': {
    detectingShort: 'Vérification…',
    noAccount: 'Aucun compte Google connecté',
    noOrganization: 'Aucune organisation',
    rescan: 'Revérifier le compte GEE',
  },
});
