import { translated } from '../texts';

/** Finish alerts: the sound themes' names and the notifications of ended Earth Engine tasks. */
export const alerts = translated({
  'en-US': {
    sound: {
      title: [
        'Spring',
        'Glimmer',
        'Resonance',
        'Crystal',
        'Aether',
        'Pulse',
        'Orbit',
        'Quasar',
        'Signal',
        'Warp',
        'Serene',
        'Bamboo',
      ],
    },
    geeTaskNotifaction: {
      success: { title: 'Success!', body: 'Your {taskName} task completed successfully!' },
      fail: { title: 'Something went wrong!', body: 'Your {taskName} task failed. Please try again.' },
    },
  },
  'zh-CN': {
    sound: {
      title: ['清泉', '微光', '共振', '晶格', '无垠', '脉冲', '轨道', '类星体', '信号', '跃迁', '静谧', '竹韵'],
    },
    geeTaskNotifaction: {
      success: { title: '成功！', body: '你的 {taskName} 任务已顺利完成！' },
      fail: { title: '出现了一些问题！', body: '你的 {taskName} 任务运行失败，请重试。' },
    },
  },
  'zh-HK': {
    sound: {
      title: ['清泉', '微光', '共振', '晶格', '無垠', '脈衝', '軌道', '類星體', '信號', '躍遷', '靜謐', '竹韻'],
    },
    geeTaskNotifaction: {
      success: { title: '成功！', body: '你的 {taskName} 任務已順利完成！' },
      fail: { title: '出現了一些問題！', body: '你的 {taskName} 任務運行失敗，請重試。' },
    },
  },
  'es-ES': {
    sound: {
      title: [
        'Spring',
        'Glimmer',
        'Resonance',
        'Crystal',
        'Aether',
        'Pulse',
        'Orbit',
        'Quasar',
        'Signal',
        'Warp',
        'Serene',
        'Bamboo',
      ],
    },
    geeTaskNotifaction: {
      success: { title: '¡Éxito!', body: 'Tu tarea {taskName} se completó correctamente.' },
      fail: { title: 'Algo ha fallado', body: 'Tu tarea {taskName} falló. Inténtalo de nuevo.' },
    },
  },
  'fr-FR': {
    sound: {
      title: [
        'Spring',
        'Glimmer',
        'Resonance',
        'Crystal',
        'Aether',
        'Pulse',
        'Orbit',
        'Quasar',
        'Signal',
        'Warp',
        'Serene',
        'Bamboo',
      ],
    },
    geeTaskNotifaction: {
      success: { title: 'Succès !', body: 'Votre tâche {taskName} s’est terminée correctement.' },
      fail: { title: 'Quelque chose a échoué', body: 'Votre tâche {taskName} a échoué. Réessayez.' },
    },
  },
});
