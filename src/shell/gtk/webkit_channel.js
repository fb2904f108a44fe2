// The webview's way to the host, which defines `windowLabel` and `drawsBackdropBlur`. Both directions carry JSON as text. A large reply comes
// as the address of its text on the page's own origin, to be fetched once.
function connect(deliver) {
  const handler = window.webkit.messageHandlers.orbiquill;
  document.addEventListener('orbiquill:events', ({ detail }) => deliver(JSON.parse(detail)));
  const send = async (request) => {
    const reply = await handler.postMessage(request);
    return JSON.parse(reply.startsWith('/') ? await (await fetch(reply)).text() : reply);
  };
  return { windowLabel, drawsBackdropBlur, send };
}
