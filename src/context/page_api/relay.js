// The one way to the core's message handler, installed at document start in
// the top frame of every web view, in a script world of its own: the
// handler lives in that world only, so neither the page's scripts nor its
// frames can post to it, and nothing of this script can be read or
// replaced from the page. The page API (bridge.js, in the page's world)
// hands it each call as the detail of a cancelable "quilmera-call" event on
// the document, "{id}\n{message}", the message written as
// {"cmd":…,"args":…}; the relay takes it by cancelling the event, and the
// reply goes back as a "quilmera-reply" event, "{id}\n{reply}". Once
// listening, it says so with a "quilmera-relay" event, for the calls made
// before it started.
//
// The native side fills in, per web view and kind of document, the secret
// that goes first in every message (documents of the app's own scheme get
// the one that grants the app's own capabilities, https documents another,
// every other document a third), the largest message this page may send
// and the text that refuses a larger one.
(function () {
  "use strict";
  var token = "__QUILMERA_TOKEN__";
  var limit = __QUILMERA_LIMIT__;
  var tooLarge = __QUILMERA_TOO_LARGE__;
  var handler = window.webkit.messageHandlers.quilmera;
  var doc = document;

  function reply(id, text) {
    doc.dispatchEvent(new CustomEvent("quilmera-reply", { detail: id + "\n" + text }));
  }

  doc.addEventListener("quilmera-call", function (event) {
    var detail = event.detail;
    if (typeof detail !== "string") return;
    var at = detail.indexOf("\n");
    if (at < 0) return;
    event.preventDefault();
    var id = detail.slice(0, at);
    // The secret first, exactly so: the native side reads nothing else
    // before it admits the message.
    var message = '{"token":"' + token + '",' + detail.slice(at + 2);
    if (detail.charAt(at + 1) !== "{" || message.length > limit) {
      reply(id, JSON.stringify({ err: detail.charAt(at + 1) !== "{" ? "message invalide : un objet JSON est attendu" : tooLarge }));
      return;
    }
    handler.postMessage(message).then(function (text) {
      reply(id, text);
    }, function (error) {
      reply(id, JSON.stringify({ err: String(error && error.message || error) }));
    });
  });
  doc.dispatchEvent(new CustomEvent("quilmera-relay"));
})();
