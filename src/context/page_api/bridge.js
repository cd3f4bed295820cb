// The page side of the bridge to the core, installed at document start in
// the top frame of every web view. The native side puts one of this web
// view's secrets in place of the token placeholder before installing the
// script: documents of the app's own scheme get the one that grants the
// app's own capabilities, every other document another. The secret lives
// only in this closure: the page's own scripts and its frames cannot read
// it, and the native side refuses any message without it.
(function () {
  "use strict";
  if (window.__quilmeraInvoke) return;

  var token = "__QUILMERA_TOKEN__";
  // Taken now, before any script of the page runs and could replace them.
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.quilmera;
  var post = handler ? handler.postMessage.bind(handler) : null;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var hasOwn = Object.prototype.hasOwnProperty;
  var PromiseType = Promise;
  var MapType = Map;

  var listeners = new MapType(); // listener id -> {event, handler}
  var channels = new MapType(); // channel id -> callback
  var nextListener = 1;
  var nextChannel = 1;

  function errorText(error) {
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  // The message text, put together around the secret by hand: the secret is
  // never inside a value handed to anything a page can replace (a page's
  // toJSON on Object.prototype would see the object that holds it). Only the
  // page's own arguments go through JSON.stringify.
  function messageText(cmd, args) {
    var argsText = stringify(args === undefined ? {} : args);
    return '{"token":"' + token + '","cmd":' + stringify(toText(cmd)) +
      (argsText === undefined ? "" : ',"args":' + argsText) + "}";
  }

  // Calls a command of the core; resolves with its value, rejects with its
  // error text.
  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
      if (!post) {
        reject("bridge unavailable");
        return;
      }
      var message;
      try {
        message = messageText(cmd, args);
      } catch (e) {
        reject(errorText(e));
        return;
      }
      post(message).then(function (replyText) {
        var reply;
        try {
          reply = parse(replyText);
        } catch (e) {
          reject("invalid reply: " + errorText(e));
          return;
        }
        if (reply !== null && typeof reply === "object" && hasOwn.call(reply, "err")) reject(reply.err);
        else resolve(reply !== null && typeof reply === "object" && hasOwn.call(reply, "ok") ? reply.ok : null);
      }, function (error) {
        reject(errorText(error));
      });
    });
  }

  // Called by the native side for every event sent to this web view.
  function dispatchEvent(name, payloadText) {
    var payload = null;
    if (payloadText !== undefined && payloadText !== null && payloadText !== "") payload = parse(payloadText);
    listeners.forEach(function (entry) {
      if (entry.event !== name) return;
      try {
        entry.handler({ event: name, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
  }

  // Called by the native side for every message on a streaming channel.
  function channelMessage(id, messageText) {
    var callback = channels.get(Number(id));
    if (callback) callback(parse(messageText));
  }

  function hidden(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, configurable: false, enumerable: false });
  }

  hidden("__quilmeraInvoke", invoke);
  hidden("__quilmeraDispatchEvent", dispatchEvent);
  hidden("__quilmeraChannelMessage", channelMessage);
  // What the page API of the application's own pages builds on.
  hidden("__quilmeraBridge", Object.freeze({
    invoke: invoke,
    listen: function (event, callback) {
      var id = nextListener++;
      listeners.set(id, { event: String(event), handler: callback });
      return id;
    },
    unlisten: function (id) {
      listeners.delete(id);
    },
    openChannel: function (callback) {
      var id = nextChannel++;
      channels.set(id, callback);
      return id;
    },
  }));
})();
