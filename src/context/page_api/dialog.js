// `dialog` of the global object: the native file and folder chooser.
(function () {
  "use strict";
  var api = window.__QUILMERA__;
  var bridge = window.__quilmeraBridge;
  if (!api || !bridge || api.dialog) return;

  api.dialog = {
    // options: {directory, multiple, title, defaultPath, filters}; resolves
    // with a path, a list of paths (multiple) or null when cancelled. Asked
    // for application bundles (the extension "app") where applications are
    // desktop entries, each chosen one comes as {path, name}.
    open: function (options) {
      return bridge.invoke("plugin:dialog|open", options === undefined ? {} : options);
    },
  };
})();
