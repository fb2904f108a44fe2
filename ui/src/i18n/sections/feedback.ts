import { translated } from '../texts';

/** The feedback view. */
export const feedback = translated({
  'en-US': {
    title: "Let's make Orbiquill Studio better",
    intro:
      "Whether it's friction while running code or a feature you hope to see, tell us candidly. Every piece of feedback goes straight to the core developer's desk.",
    github: 'GitHub Lab',
    githubHint: 'Submit issue reports or join architecture discussions',
    x: 'X',
    xHint: 'Follow updates and join the conversation',
    email: 'Email',
    emailHint: 'Send exception details, log attachments, and diagnostic screenshots',
  },
  'zh-CN': {
    title: '一起让 Orbiquill Studio 变得更好',
    intro: '无论是运行代码时遇到的卡顿，还是你期待的新功能，都请坦率告诉我们。每一条反馈都会直达核心开发者的案头。',
    github: 'GitHub 实验室',
    githubHint: '提交问题报告或参与架构讨论',
    x: 'X',
    xHint: '关注动态并参与讨论',
    email: '邮件',
    emailHint: '发送异常详情、日志附件与诊断截图',
  },
  'zh-HK': {
    title: '一起讓 Orbiquill Studio 變得更好',
    intro: '無論是執行程式碼時遇到的卡頓，還是你期待的新功能，都請坦白告訴我們。每一則意見都會直達核心開發者的案頭。',
    github: 'GitHub 實驗室',
    githubHint: '提交問題報告或參與架構討論',
    x: 'X',
    xHint: '關注動態並參與討論',
    email: '電郵',
    emailHint: '傳送異常詳情、日誌附件與診斷截圖',
  },
  'es-ES': {
    title: 'Hagamos mejor Orbiquill Studio',
    intro:
      'Ya sea un tropiezo al ejecutar código o una función que te gustaría ver, cuéntanoslo con franqueza. Cada comentario llega directamente a la mesa del desarrollador principal.',
    github: 'Laboratorio en GitHub',
    githubHint: 'Envía informes de errores o únete a los debates de arquitectura',
    x: 'X',
    xHint: 'Sigue las novedades y únete a la conversación',
    email: 'Correo',
    emailHint: 'Envía detalles de errores, registros adjuntos y capturas de diagnóstico',
  },
  'fr-FR': {
    title: 'Améliorons ensemble Orbiquill Studio',
    intro:
      'Qu’il s’agisse d’une gêne en exécutant du code ou d’une fonction que vous aimeriez voir, dites-le-nous franchement. Chaque retour arrive directement sur le bureau du développeur principal.',
    github: 'Laboratoire GitHub',
    githubHint: 'Signalez des problèmes ou participez aux discussions d’architecture',
    x: 'X',
    xHint: 'Suivez l’actualité et rejoignez la conversation',
    email: 'E-mail',
    emailHint: 'Envoyez les détails d’erreur, les journaux et des captures de diagnostic',
  },
});
