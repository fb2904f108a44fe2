import { describe, expect, it } from 'vitest';
import { getDashboardPack, resolveProgressText } from '@/i18n';
import { legacyProgressTexts, parseProgressMessage } from '@/i18n/progress';

// What older backends send. Rewording the Chinese pack must not stop these from being recognised.
const legacyMessages = {
  queuing: '正在排队…',
  queuingImport: '正在排队导入…',
  waitLock: '等待沙箱写锁…',
  lockAcquired: '已获取沙箱写锁',
  cleanLocks: '清理残留锁文件…',
  prepareEnvDir: '准备环境目录…',
  startingMicromamba: '正在启动 micromamba…',
  verifyingEnv: '正在校验环境完整性…',
  writingEnvMeta: '写入环境元数据…',
  createEnvDone: '环境创建完成',
  solvingFromSpec: '正在按清单求解并下载…',
  importEnvDone: '环境导入完成',
  verifyingEdit: '正在校验编辑结果…',
  editPackagesDone: '包编辑完成',
  deleteDone: '删除完成',
  verifyingDeleteTarget: '正在校验环境…',
  resolveEnvPath: '解析私有环境路径…',
  recheckPath: '二次校验路径…',
  checkDirType: '检查环境目录类型…',
  killPython: '正在终止环境内 Python 进程…',
  cleaningProcesses: '进程清理中…',
  prepareStaging: '准备暂存区…',
  movingEnvDir: '正在移出环境目录…',
  purgingFiles: '开始彻底清理文件…',
  verifyDelete: '校验删除结果…',
  cleanupDone: '清理完成',
  validatingParams: '正在校验参数…',
  readingAdc: '正在读取 ADC 凭证…',
  exchangingToken: '正在换取访问令牌…',
  resolvingOrg: '正在判定组织…',
  submittingCreate: '正在提交创建项目请求…',
  validatingBilling: '正在校验结算账号…',
  linkingBilling: '正在绑定结算账号…',
  skipBilling: '跳过结算账号绑定',
  waitingApis: '正在等待 API 开通完成…',
  injectingIam: '正在注入 IAM 角色…',
  selfCheck: '正在自检项目状态…',
  readingEeRegistration: '正在读取 Earth Engine 注册状态…',
  createProjectDone: '项目创建完成',
  eeRegisterNoncommercial: '请在浏览器中完成 Earth Engine 非商业注册…',
  eeRegisterPending: '请在浏览器中完成 Earth Engine 注册…',
  validatingProjectId: '正在校验项目 ID…',
  checkingProjectState: '正在检查项目状态…',
  submittingDelete: '正在提交删除请求…',
  waitingDeleteState: '正在等待项目进入删除状态…',
  verifyDeleteResult: '正在自检删除结果…',
};

describe('resolveProgressText', () => {
  it.each([
    ['editingPackages|sat1|3|1', 'Editing sat1: installing 3, removing 1…'],
    ['editingPackages|$&{1}|3|1', 'Editing $&{1}: installing 3, removing 1…'],
    ['cli.progress.deleteRetry|2', 'Retrying leftovers 2/…'],
    [' cli.progress.waitLock ', 'Waiting for sandbox write lock…'],
    ['正在开通 3 个 API…', 'Enabling 3 API(s)…'],
    ['正在编辑环境 sat1：安装 3 个、卸载 1 个包…', 'Editing sat1: installing 3, removing 1…'],
    ['残留重试 2/5…', 'Retrying leftovers 2/5…'],
    ['等待沙箱写锁…', 'Waiting for sandbox write lock…'],
    ...['noSuchStage', 'constructor', 'Linking numpy-2.1', '|3', '', null].map((message) => [message, 'Working…']),
  ])('turns %j into %j', (message, text) => {
    expect(resolveProgressText(message, getDashboardPack('en-US').cliProgress, 'fallback')).toBe(text);
  });

  it('falls back when the section has no text', () => {
    expect(resolveProgressText('queuing', {}, 'Creating…')).toBe('Creating…');
    expect(resolveProgressText('queuing', { queuing: '', working: 'Working…' }, 'Creating…')).toBe('Creating…');
  });

  it('knows every legacy message by its key', () => {
    for (const [key, message] of Object.entries(legacyMessages)) {
      expect(parseProgressMessage(message)).toEqual({ key, args: [] });
    }
    expect([...legacyProgressTexts.values()]).toEqual(Object.keys(legacyMessages));
  });
});
