// Reports a service page's media trouble (errors, refused playback,
// unhandled rejections) and what media it can play to the web log.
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

  function sourceOf(element) {
    try {
      return String((element && element.currentSrc) || "").slice(0, 60);
    } catch (e) {
      return "";
    }
  }

  document.addEventListener(
    "error",
    function (event) {
      try {
        var target = event.target;
        var tag = target && target.tagName;
        if (tag !== "VIDEO" && tag !== "SOURCE" && tag !== "AUDIO") return;
        var media = tag === "SOURCE" ? target.parentElement : target;
        if (!media) return;
        var error = media.error;
        debug("média erreur code=" + (error ? error.code : "null") + " " + (error && error.message ? error.message : "") +
              " src=" + sourceOf(media));
      } catch (e) {}
    },
    true
  );

  document.addEventListener(
    "loadedmetadata",
    function (event) {
      try {
        var video = event.target;
        if (!video || video.tagName !== "VIDEO") return;
        debug("vidéo chargée " + video.videoWidth + "x" + video.videoHeight + " src=" + sourceOf(video));
      } catch (e) {}
    },
    true
  );

  try {
    var proto = window.HTMLMediaElement && window.HTMLMediaElement.prototype;
    var play = proto && proto.play;
    if (typeof play === "function") {
      proto.play = function () {
        var media = this;
        var result = play.apply(this, arguments);
        try {
          if (result && typeof result.then === "function") {
            result.then(null, function (error) {
              debug("lecture refusée " + (error && error.name) + ": " + (error && error.message) + " src=" + sourceOf(media));
            });
          }
        } catch (e) {}
        return result;
      };
    }
  } catch (e) {}

  window.addEventListener("unhandledrejection", function (event) {
    try {
      var reason = event.reason;
      var text = reason && reason.message !== undefined ? reason.message : reason;
      debug("rejet: " + String(text).slice(0, 200));
    } catch (e) {}
  });

  try {
    var probe = document.createElement("video");
    debug("page " + location.host + " MSE=" + typeof window.MediaSource + " MMS=" + typeof window.ManagedMediaSource +
          " mp4=" + probe.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'));
  } catch (e) {}
})();
