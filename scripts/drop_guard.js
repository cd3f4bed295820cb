// Stops a file dropped on a page that does not handle it from replacing the
// page (and the service's session with it).
(function () {
  "use strict";
  var invoke = window.__quilmeraInvoke;

  function debug(msg) {
    try {
      if (typeof invoke !== "function") return;
      var call = invoke("web_debug", { msg: msg });
      if (call && typeof call.catch === "function") call.catch(function () {});
    } catch (e) {}
  }

  function carriesFiles(event) {
    var transfer = event.dataTransfer;
    if (!transfer || !transfer.types) return false;
    return Array.prototype.indexOf.call(transfer.types, "Files") !== -1;
  }

  window.addEventListener("dragover", function (event) {
    if (carriesFiles(event) && !event.defaultPrevented) event.preventDefault();
  });
  window.addEventListener("drop", function (event) {
    if (!carriesFiles(event) || event.defaultPrevented) return;
    var target = event.target && event.target.tagName ? event.target.tagName : "?";
    debug("drop non géré par la page sur " + target + ", bloqué");
    event.preventDefault();
  });
})();
