// The page side of the bridge to the core, installed at document start in
// the top frame of every web view, in the page's own world: it writes each
// call as {"cmd":…,"args":…} and hands it to the relay (relay.js), which
// alone can reach the core, and which puts this document's secret in front.
// The page's scripts see the calls and their replies, never the secret.
(function () {
  "use strict";
  if (window.__quilmeraInvoke) return;

  // Taken now, before any script of the page runs and could replace them.
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var toText = String;
  var hasOwn = Object.prototype.hasOwnProperty;
  var PromiseType = Promise;
  var MapType = Map;
  var EventType = CustomEvent;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var doc = document;

  var listeners = new MapType(); // listener id -> {event, handler}
  var channels = new MapType(); // channel id -> callback
  var calls = new MapType(); // call id -> the function that takes its reply
  var untaken = []; // [id, message] the relay has not taken: it had not started yet
  var nextListener = 1;
  var nextChannel = 1;
  var nextCall = 1;

  function errorText(error) {
    if (error && typeof error.message === "string") return error.message;
    return toText(error);
  }

  // Only the page's own arguments go through JSON.stringify.
  function messageText(cmd, args) {
    var argsText = stringify(args === undefined ? {} : args);
    return '{"cmd":' + stringify(toText(cmd)) + (argsText === undefined ? "" : ',"args":' + argsText) + "}";
  }

  addListener.call(doc, "quilmera-reply", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var at = indexOf.call(detail, "\n");
    var id = Number(slice.call(detail, 0, at));
    var take = calls.get(id);
    if (!take) return;
    calls.delete(id);
    take(slice.call(detail, at + 1));
  });

  // Hands a message to the relay; false when no relay took it. The relay
  // takes a call by cancelling its event. It may start after this script
  // (the two worlds' scripts run in no set order) and then says so.
  function handOver(id, message) {
    return !dispatch.call(doc, new EventType("quilmera-call", { detail: id + "\n" + message, cancelable: true }));
  }

  addListener.call(doc, "quilmera-relay", function () {
    var waiting = untaken;
    untaken = [];
    for (var i = 0; i < waiting.length; i++)
      if (!handOver(waiting[i][0], waiting[i][1])) untaken[untaken.length] = waiting[i];
  });

  // The reply text of one message, from the relay.
  function post(message) {
    return new PromiseType(function (resolve) {
      var id = nextCall++;
      calls.set(id, resolve);
      if (!handOver(id, message)) untaken[untaken.length] = [id, message];
    });
  }

  // Calls a command of the core; resolves with its value, rejects with its
  // error text.
  function invoke(cmd, args) {
    return new PromiseType(function (resolve, reject) {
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
