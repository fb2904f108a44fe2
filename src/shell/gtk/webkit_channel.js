// The webview's way to the host, which defines `windowLabel` and `drawsBackdropBlur`. Both directions carry JSON as text. A large reply comes
// as `#<id>`, its value read by the web process and handed to `__orbiquillReply` apart from the reply (web_process/protocol.h), or, where
// the web process has no such reader, as the address of its text on the page's own origin, to be fetched once.
function connect(deliver) {
  const handler = window.webkit.messageHandlers.orbiquill;
  // By id: the outcomes that came before their call's reply, and the calls that wait for theirs.
  const arrived = new Map();
  const waiting = new Map();
  const settle = (id, outcome) => {
    const call = waiting.get(id);
    if (!call) return void arrived.set(id, outcome);
    waiting.delete(id);
    call(outcome);
  };
  Object.defineProperty(window, '__orbiquillReply', {
    value: (id, value, unreadable) =>
      settle(id, unreadable === undefined ? { value } : { error: new SyntaxError(unreadable) }),
  });
  const take = async (id) => {
    const outcome = arrived.get(id) ?? (await new Promise((resolve) => waiting.set(id, resolve)));
    arrived.delete(id);
    if (outcome.error) throw outcome.error;
    return outcome.value;
  };
  document.addEventListener('orbiquill:events', ({ detail }) => deliver(JSON.parse(detail)));
  const send = async (request) => {
    const reply = await handler.postMessage(request);
    if (reply.startsWith('#')) return take(reply.slice(1));
    return JSON.parse(reply.startsWith('/') ? await (await fetch(reply)).text() : reply);
  };
  return { windowLabel, drawsBackdropBlur, send };
}
