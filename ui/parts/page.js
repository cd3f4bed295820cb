// What every page script starts with: the page API, the element helpers, the
// one wrapper of the core's event handlers, and the test hooks. The build
// puts this file into each script that names it in an "// @include" line,
// inside that script's closure; it is never served on its own.

const api = window.__QUILMERA__;
const invoke = (cmd, args) => api.core.invoke(cmd, args);
const ignore = () => {};
const $ = (id) => document.getElementById(id);

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
function wrap(tag, content, className) {
  const node = el(tag, className);
  node.append(content);
  return node;
}
function button(className, text, title) {
  const node = el("button", className, text);
  node.type = "button";
  if (title) node.title = title;
  return node;
}

// Errors: every uncaught error and unhandled rejection of the page goes to
// the web log. The page's first script calls this once.
const logLine = (msg) => invoke("js_log", { msg: String(msg) }).catch(ignore);
function reportErrors() {
  window.addEventListener("error", (e) => logLine(e.message + " @" + e.lineno));
  window.addEventListener("unhandledrejection", (e) => logLine(String(e.reason)));
}

// Every handler of the core's events goes through here. The bridge catches
// what a handler throws; throw it again outside so that it reaches the
// page's error handler. A promise the handler returns is left alone: its
// rejection is an unhandled one.
const rethrow = (error) => setTimeout(() => { throw error; });
const listen = (name, handler) =>
  api.event.listen(name, (e) => {
    try {
      handler(e.payload);
    } catch (error) {
      rethrow(error);
    }
  });

// What a page script lets the tests reach, at window.__quilmeraTest[name];
// `live` holds getters of the state the script replaces as it runs. The test
// app's clock lives in the same object, set before any page script runs: the
// object is added to, never replaced.
function exposeForTests(name, values, live = {}) {
  const hooks = { ...values };
  for (const [key, get] of Object.entries(live)) Object.defineProperty(hooks, key, { get, enumerable: true });
  (window.__quilmeraTest ??= {})[name] = hooks;
}
