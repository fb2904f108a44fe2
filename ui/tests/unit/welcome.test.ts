import { flushPromises } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import Environment from '@/welcome/environment.vue';
import GcloudLogin from '@/welcome/gcloud_login.vue';
import Welcome from '@/welcome/welcome.vue';
import { mountSettled } from '../support/components';
import { deferred, failWith, installFakeHost, type Handlers } from '../support/fake-host';

const ready = { readyToImport: true, environmentCount: 2, templateCount: 1, geeTaskCount: 5 };

async function chooseFile(wrapper: Awaited<ReturnType<typeof mountSettled>>, text: string) {
  const input = wrapper.find('.change-machine__input');
  Object.defineProperty(input.element, 'files', { value: [new File([text], 'old.oqn')], configurable: true });
  await input.trigger('change');
  await flushPromises();
}

describe('the welcome flow', () => {
  async function toMigrationStep(handlers: Handlers) {
    vi.useFakeTimers();
    const host = installFakeHost({ check_welcome_gcloud_login: () => ({ loggedIn: false }), ...handlers });
    const wrapper = await mountSettled(Welcome);
    const next = () => wrapper.find('.welcome__nav--next').trigger('click');
    await next();
    await vi.advanceTimersByTimeAsync(900 + 1760);
    await wrapper.find('.welcome__consent input').setValue(true);
    await next();
    await flushPromises();
    return { host, wrapper, next };
  }

  it('builds the steps after the introduction once the introduction has painted', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
    installFakeHost({ check_welcome_gcloud_login: () => ({ loggedIn: false }) });
    const wrapper = await mountSettled(Welcome);
    for (const builtBefore of [false, false, true]) {
      expect([wrapper.find('.introduce').exists(), wrapper.find('.privacy').exists()]).toEqual([true, builtBefore]);
      for (const frame of frames.splice(0)) frame(0);
      await flushPromises();
    }
  });

  it('offers the skip when the chosen pack no longer validates after the setup', async () => {
    let parses = 0;
    const { host, wrapper, next } = await toMigrationStep({
      ensure_welcome_environment_cmd: () => ({ progress: 1, isEnvExists: true }),
      parse_devices_oqn_cmd: () => (++parses === 1 ? ready : failWith({ code: 'CONFIG_ERROR', message: 'gone' })()),
    });
    await chooseFile(wrapper, '# pack');
    expect(wrapper.text()).toContain('Envs 2 · Templates 1 · GEE tasks 5');

    await next();
    await vi.advanceTimersByTimeAsync(500);
    expect(host.argsOf('parse_devices_oqn_cmd')).toEqual([
      { payload: { filePath: null, oqnText: '# pack' } },
      { payload: { filePath: null, oqnText: '# pack' } },
    ]);
    expect(host.argsOf('import_devices_cmd')).toEqual([]);
    const failure = wrapper.find('[role="alert"]');
    expect(failure.text()).toContain('Migration pack failed validation');
    await failure.find('button').trigger('click');
    await flushPromises();
    expect(wrapper.text()).toContain('Connect Google Earth Engine cloud compute');
  });

  it.each([
    ['moves on to the sign-in', () => ({ templatesImported: 1, environmentsStarted: 2, warnings: [] }), false],
    ['offers the skip', failWith({ code: 'DATABASE_ERROR', message: '数据库未就绪' }), true],
  ])('brings a pack that still validates over after the setup, then %s', async (_, answer, failed) => {
    const { host, wrapper, next } = await toMigrationStep({
      ensure_welcome_environment_cmd: () => ({ progress: 1, isEnvExists: true }),
      parse_devices_oqn_cmd: () => ready,
      import_devices_cmd: answer,
    });
    await chooseFile(wrapper, '# pack');
    expect(host.argsOf('import_devices_cmd')).toEqual([]);
    await next();
    await vi.advanceTimersByTimeAsync(500);
    expect(host.argsOf('import_devices_cmd')).toEqual([
      { payload: { oqnText: '# pack', volumeName: null, language: null } },
    ]);
    expect(wrapper.find('[role="alert"]').exists()).toBe(failed);
    expect(wrapper.findComponent(GcloudLogin).isVisible()).toBe(!failed);
  });

  it('moves on from the setup without a second check when the user skipped the migration', async () => {
    const { host, wrapper } = await toMigrationStep({
      ensure_welcome_environment_cmd: () => ({ progress: 0 }),
    });
    const skip = wrapper.findAll('button').find((button) => button.text() === 'This is a new machine — skip');
    await skip!.trigger('click');
    await vi.advanceTimersByTimeAsync(500);
    expect(host.argsOf('parse_devices_oqn_cmd')).toEqual([]);
    expect(wrapper.text()).toContain('Connect Google Earth Engine cloud compute');
  });
});

describe('the environment step', () => {
  it('joins a setup that runs already instead of starting a second', async () => {
    const answer = deferred<object>();
    const host = installFakeHost({ ensure_welcome_environment_cmd: () => answer.promise });
    const first = await mountSettled(Environment, { active: true });
    const second = await mountSettled(Environment, { active: true });
    answer.resolve({});
    await flushPromises();
    expect(host.argsOf('ensure_welcome_environment_cmd')).toHaveLength(1);
    for (const step of [first, second]) {
      expect(step.emitted('ready')).toHaveLength(1);
      expect(step.text()).toContain('All set');
    }
  });

  it('switches to its last stage on an event that the toolchain exists, and offers to try a failure again', async () => {
    let calls = 0;
    const answer = deferred<object>();
    const host = installFakeHost({
      ensure_welcome_environment_cmd: () => (++calls === 1 ? answer.promise : failWith({ code: 'IO_EXCEPTION' })()),
    });
    const step = await mountSettled(Environment, { active: true });
    await host.send('welcome-env-progress', { progress: 'half', isEnvExists: true });
    expect(step.find('h1').text()).toBe('All set');
    expect(step.find('[role="progressbar"]').attributes('aria-valuenow')).toBe('0');
    answer.resolve({ progress: 0 });
    await flushPromises();
    expect(step.emitted('ready')).toHaveLength(1);

    const failing = await mountSettled(Environment, { active: true });
    expect(failing.text()).toContain('Environment setup failed. Check your network and try again.');
    await failing.find('button').trigger('click');
    await flushPromises();
    expect(calls).toBe(3);
  });
});

describe('the sign-in step', () => {
  it('passes at once for a user who is signed in, and a skip is no sign-in', async () => {
    installFakeHost({ check_welcome_gcloud_login: () => ({ loggedIn: true }) });
    const signedIn = await mountSettled(GcloudLogin, { active: true });
    expect(signedIn.emitted('ready')).toHaveLength(1);
    expect(signedIn.text()).toContain('Credentials stay on this device.');

    installFakeHost({ check_welcome_gcloud_login: () => ({ loggedIn: false }) });
    const skipped = await mountSettled(GcloudLogin, { active: true });
    const explore = skipped.findAll('button').find((button) => button.text() === 'Explore first');
    await explore!.trigger('click');
    expect(skipped.emitted('ready')).toHaveLength(1);
    expect(skipped.text()).toContain('Connect Google');
  });

  it('waits with the poll running when the start gives no address, and stops polling when left', async () => {
    vi.useFakeTimers();
    const host = installFakeHost({
      check_welcome_gcloud_login: () => ({ loggedIn: false }),
      start_welcome_gcloud_login: () => ({}),
    });
    const step = await mountSettled(GcloudLogin, { active: true });
    await step.findAll('button')[0]!.trigger('click');
    await flushPromises();
    expect(host.argsOf('plugin:opener|open_url')).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.argsOf('check_welcome_gcloud_login')).toHaveLength(3);
    await step.setProps({ active: false });
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.argsOf('check_welcome_gcloud_login')).toHaveLength(3);
  });
});
