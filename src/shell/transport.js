// Runs before any script of the page, and gives it the transport object of docs/bridge.md.
//
// The host supplies `connect(deliver)`. It arranges for `deliver` to be called with each batch of events, and returns
// `{windowLabel, send}`, where `send` takes the text of a request and resolves with the reply, and may add
// `drawsBackdropBlur: false` when its engine draws no backdrop-filter.
function installTransport(platform, connect) {
  const receivers = [];
  const { windowLabel, drawsBackdropBlur = true, send } = connect((batch) => {
    for (const [event, payload] of batch) {
      for (const receiver of receivers) {
        try {
          receiver(event, payload);
        } catch (error) {
          reportError(error);
        }
      }
    }
  });

  // A text that was cut inside a surrogate pair has no UTF-8 form, and the backend would refuse the whole call.
  const wellFormed = (_key, value) => (typeof value === 'string' ? value.toWellFormed() : value);
  const invoke = async (command, args) => send(JSON.stringify({ command, args }, wellFormed));
  const onEvent = (receiver) => void receivers.push(receiver);
  Object.defineProperty(window, '__ORBIQUILL_TRANSPORT__', {
    value: Object.freeze({ platform, windowLabel, drawsBackdropBlur, invoke, onEvent }),
  });

  async function operate(command, args) {
    const reply = await invoke(command, args);
    if (!reply.ok) console.warn(`[shell] ${command} failed:`, reply.error);
  }

  // Only the marked element itself: the buttons inside a drag region stay buttons.
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !event.target.hasAttribute?.('data-drag-region')) return;
    event.preventDefault();
    operate(event.detail === 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging');
  });

  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target.closest?.('a[href]');
    if (!link || !(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(link.protocol)) return;
    event.preventDefault();
    operate('plugin:opener|open_url', { url: link.href });
  });
}
