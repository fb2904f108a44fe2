// What a test's script finds ready, in every window.
const transport = window.__ORBIQUILL_TRANSPORT__;
const { invoke, windowLabel } = transport;

/** Hands a value to DesktopApp::next_report. */
const report = (value) => invoke('plugin:log|log', { level: 'info', message: `report ${JSON.stringify(value)}` });

async function call(command, args) {
  const reply = await invoke(command, args);
  if (!reply.ok) throw new Error(`${command}: ${JSON.stringify(reply.error)}`);
  return reply.value;
}

/** Subscribes, and resolves with the subscription's id. */
function listen(event, handler) {
  transport.onEvent((name, payload) => name === event && handler(payload));
  return call('plugin:event|listen', { event });
}

const emit = (event, payload) => call('plugin:event|emit', { event, payload });
const next = (target, event) => new Promise((resolve) => target.addEventListener(event, resolve, { once: true }));

/** Adds an element that fills the window. */
function fillWith(html) {
  document.body.innerHTML = html;
  document.body.firstChild.style = 'position: fixed; inset: 0; width: 100%; height: 100%';
  return document.body.firstChild;
}

/** Resolves once the window is on the screen and takes input. */
const shown = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

window.addEventListener('error', ({ message }) => report({ uncaught: message }));
window.addEventListener('unhandledrejection', ({ reason }) => report({ uncaught: String(reason) }));
