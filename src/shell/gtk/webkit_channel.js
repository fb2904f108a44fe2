// The webview's way to the host, which defines `windowLabel`. Both directions carry JSON as text.
function connect(deliver) {
  const handler = window.webkit.messageHandlers.orbiquill;
  document.addEventListener('orbiquill:events', ({ detail }) => deliver(JSON.parse(detail)));
  return { windowLabel, send: async (request) => JSON.parse(await handler.postMessage(request)) };
}
