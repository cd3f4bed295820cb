// A minimal page API for the GUI harness, following the bridge contract:
// token-carrying calls through the script message handler with reply,
// events and channel messages evaluated by the platform.
(() => {
  const token = "__QUILMERA_TOKEN__";
  const listeners = {};
  const channels = {};
  const invoke = (cmd, args) =>
    window.webkit.messageHandlers.quilmera
      .postMessage(JSON.stringify({ token, cmd, args: args || {} }))
      .then((text) => {
        const reply = JSON.parse(text);
        if ("err" in reply) throw reply.err;
        return reply.ok;
      });
  window.__quilmeraDispatchEvent = (name, payloadText) => {
    for (const f of listeners[name] || []) f({ event: name, payload: JSON.parse(payloadText) });
  };
  window.__quilmeraChannelMessage = (id, messageText) => {
    if (channels[id]) channels[id](JSON.parse(messageText));
  };
  window.__quilmeraTest = {
    invoke,
    listen: (name, f) => (listeners[name] = listeners[name] || []).push(f),
    channel: (id, f) => {
      channels[id] = f;
      return "__CHANNEL__:" + id;
    },
  };
})();
