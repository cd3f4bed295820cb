// The global object of the application's own pages: `core` (commands and
// streaming channels) and `event` (events sent by the core).
(function () {
  "use strict";
  var bridge = window.__quilmeraBridge;
  if (!bridge || window.__QUILMERA__) return;

  // A streaming channel: the core sends messages to `onmessage`. Passed as a
  // command argument, it stands for itself by its token.
  function Channel(onmessage) {
    var self = this;
    this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
    this.id = bridge.openChannel(function (message) {
      self.onmessage(message);
    });
  }
  Channel.prototype.toJSON = function () {
    return "__CHANNEL__:" + this.id;
  };

  var api = {
    core: {
      invoke: function (cmd, args) {
        return bridge.invoke(cmd, args);
      },
      Channel: Channel,
    },
    event: {
      // The handler receives {event, payload}; resolves with the function
      // that stops listening.
      listen: function (event, handler) {
        if (typeof handler !== "function") return Promise.reject("handler must be a function");
        var id = bridge.listen(event, handler);
        return Promise.resolve(function () {
          bridge.unlisten(id);
        });
      },
    },
  };
  Object.defineProperty(window, "__QUILMERA__", { value: api, writable: false, configurable: false, enumerable: true });
})();
