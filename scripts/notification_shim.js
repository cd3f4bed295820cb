// Makes a service page's web notifications reach the application: the
// page's Notification (and a service worker's showNotification) become the
// page command web_notify. Permission always reads "granted".
(function () {
  "use strict";
  var invoke = window.__quilmeraInvoke;

  function send(title, options) {
    try {
      if (typeof invoke !== "function") return;
      var body = options && options.body !== undefined && options.body !== null ? String(options.body) : "";
      var call = invoke("web_notify", {
        title: title === undefined || title === null ? "" : String(title),
        body: body,
      });
      if (call && typeof call.catch === "function") call.catch(function () {});
    } catch (e) {}
  }

  try {
    var ShimNotification = function Notification(title, options) {
      send(title, options);
    };
    ShimNotification.permission = "granted";
    ShimNotification.requestPermission = function (callback) {
      if (typeof callback === "function") {
        try {
          callback("granted");
        } catch (e) {}
      }
      return Promise.resolve("granted");
    };
    ShimNotification.prototype.close = function () {};
    ShimNotification.prototype.addEventListener = function () {};
    ShimNotification.prototype.removeEventListener = function () {};
    Object.defineProperty(window, "Notification", { value: ShimNotification, writable: true, configurable: true });
  } catch (e) {}

  try {
    if (window.ServiceWorkerRegistration && window.ServiceWorkerRegistration.prototype) {
      window.ServiceWorkerRegistration.prototype.showNotification = function (title, options) {
        send(title, options);
        return Promise.resolve();
      };
    }
  } catch (e) {}
})();
