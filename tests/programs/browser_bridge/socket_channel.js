// The browser's way to the host. A request goes out as "<id> <request>"; in come {id, reply}, {events}, {open: url}
// and {close: true}.
function connect(deliver) {
  const socket = new WebSocket(`ws://${location.host}/__bridge/socket${location.search}`);
  const opened = new Promise((resolve) => socket.addEventListener('open', resolve));
  const closed = new Promise((resolve) => socket.addEventListener('close', resolve));
  const waiting = new Map();
  let lastId = 0;

  socket.addEventListener('message', ({ data }) => {
    const message = JSON.parse(data);
    if (message.events) deliver(message.events);
    else if (message.open) window.open(message.open, '_blank', `width=${message.width},height=${message.height}`);
    else if (message.close) window.close();
    else waiting.get(message.id)(message.reply);
  });

  function send(request) {
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      waiting.set(id, resolve);
      opened.then(() => socket.send(`${id} ${request}`));
      closed.then(() => reject(new Error('The connection to the bridge is closed')));
    }).finally(() => waiting.delete(id));
  }

  return { windowLabel: new URLSearchParams(location.search).get('window') ?? 'main', send };
}
