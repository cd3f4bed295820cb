// Runs the page-API scripts in two fresh JavaScript realms that stand for a
// web view's two script worlds sharing one document: the relay (the first
// file given) in a world of its own with a stand-in of the native message
// handler, the page API (the other files, in installation order) in the
// page's world, which has no handler. Checks what a page sees. Prints "ok"
// at the end, or throws.
"use strict";
const vm = require("vm");
const fs = require("fs");
const assert = require("assert");

const TOKEN = process.env.BRIDGE_TOKEN;
const LIMIT = Number(process.env.BRIDGE_LIMIT);
const posted = [];
const texts = [];
let reply = (message) => JSON.stringify({ ok: message.args });
const document = new EventTarget();
const relayWorld = {
  console,
  document,
  CustomEvent,
  webkit: {
    messageHandlers: {
      quilmera: {
        postMessage(text) {
          texts.push(text);
          const message = JSON.parse(text);
          posted.push(message);
          return reply(message);
        },
      },
    },
  },
};
relayWorld.window = relayWorld;
// The page's world has DOM prototypes of its own, which its scripts may
// replace; the document is the same.
const realDispatch = EventTarget.prototype.dispatchEvent;
const realListen = EventTarget.prototype.addEventListener;
function pageEventTarget() {
  function PageEventTarget() {}
  PageEventTarget.prototype.dispatchEvent = function (event) { return realDispatch.call(this, event); };
  PageEventTarget.prototype.addEventListener = function (...args) { return realListen.apply(this, args); };
  return PageEventTarget;
}
const pageWorld = { console, document, CustomEvent, EventTarget: pageEventTarget() };
pageWorld.window = pageWorld;
const [relayFile, ...pageFiles] = process.argv.slice(2);
vm.runInContext(fs.readFileSync(relayFile, "utf8"), vm.createContext(relayWorld), { filename: relayFile });
const context = vm.createContext(pageWorld);
for (const file of pageFiles) vm.runInContext(fs.readFileSync(file, "utf8"), context, { filename: file });
const run = (code) => vm.runInContext(code, context);

(async () => {
  // Replies are promises from the native side; a page-replaced JSON or
  // dispatchEvent after start-up changes nothing. The secret goes first.
  reply = (message) => Promise.resolve(JSON.stringify({ ok: message.args }));
  run("JSON.stringify = function () { throw new Error('page replaced JSON'); };");
  run("EventTarget.prototype.dispatchEvent = function () { throw 1; };");
  const value = await run("window.__QUILMERA__.core.invoke('get_services', {a: [1, 'é']})");
  assert.deepStrictEqual(JSON.parse(JSON.stringify(value)), { a: [1, "é"] });
  assert.deepStrictEqual(posted.pop(), { token: TOKEN, cmd: "get_services", args: { a: [1, "é"] } });
  assert.ok(texts.pop().startsWith('{"token":"' + TOKEN + '","cmd":'));

  // A page's toJSON hooks run on the page's own arguments only, never on
  // anything that holds the secret; the call still goes through.
  run("var seen = []; function peek() { for (var k in this) seen.push(k + '=' + String(this[k])); return this; }");
  run("Object.prototype.toJSON = peek; Array.prototype.toJSON = peek; String.prototype.toJSON = peek;");
  await run("window.__quilmeraInvoke('js_log', {msg: 'x', list: [{a: 1}]})");
  assert.deepStrictEqual(posted.pop(), { token: TOKEN, cmd: "js_log", args: { msg: "x", list: [{ a: 1 }] } });
  const seen = run("seen");
  assert.ok(seen.some((s) => s.startsWith("msg=")), "the page's hook ran on its arguments");
  assert.ok(!seen.some((s) => s.includes(TOKEN)), "a page's toJSON saw the secret");
  run("delete Object.prototype.toJSON; delete Array.prototype.toJSON; delete String.prototype.toJSON;");

  // Errors reject with the core's text; a native failure with its message.
  reply = () => Promise.resolve(JSON.stringify({ err: "Command x not allowed by ACL" }));
  await assert.rejects(run("window.__quilmeraInvoke('x')"), (e) => e === "Command x not allowed by ACL");
  assert.deepStrictEqual(posted.pop().args, {});
  reply = () => Promise.reject(new Error("refused by the bridge"));
  await assert.rejects(run("window.__quilmeraInvoke('x', {})"), (e) => e === "refused by the bridge");
  reply = () => Promise.resolve(JSON.stringify({ ok: null }));
  assert.strictEqual(await run("window.__quilmeraInvoke('wa_analyze')"), null);

  // Channels travel as their token; messages reach onmessage.
  reply = () => Promise.resolve(JSON.stringify({ ok: null }));
  run("var got = []; var channel = new window.__QUILMERA__.core.Channel(); channel.onmessage = function (m) { got.push(m); };");
  await run("window.__QUILMERA__.core.invoke('pty_spawn', {id: 1, onData: channel})");
  assert.strictEqual(posted.pop().args.onData, "__CHANNEL__:" + run("channel.id"));
  run("window.__quilmeraChannelMessage(channel.id, '{\"data\":\"abc\"}')");
  run("window.__quilmeraChannelMessage(999, '1')");
  assert.deepStrictEqual(JSON.parse(JSON.stringify(run("got"))), [{ data: "abc" }]);

  // Events reach the listeners of their name until they stop listening.
  run("var events = []; var stop;");
  await run("window.__QUILMERA__.event.listen('active', function (e) { events.push(e); }).then(function (f) { stop = f; })");
  await run("window.__QUILMERA__.event.listen('badge', function () { throw new Error('listener bug'); })");
  const quiet = console.error;
  console.error = () => {};
  run("window.__quilmeraDispatchEvent('active', '\"suivi\"'); window.__quilmeraDispatchEvent('badge', '{}')");
  console.error = quiet;
  run("stop(); window.__quilmeraDispatchEvent('active', '\"claude\"')");
  assert.deepStrictEqual(JSON.parse(JSON.stringify(run("events"))), [{ event: "active", payload: "suivi" }]);

  // The file dialog is a platform command carrying the options.
  reply = () => Promise.resolve(JSON.stringify({ ok: "/home/u/projet" }));
  assert.strictEqual(await run("window.__QUILMERA__.dialog.open({directory: true})"), "/home/u/projet");
  assert.deepStrictEqual(posted.pop(), { token: TOKEN, cmd: "plugin:dialog|open", args: { directory: true } });

  // A message larger than the page may send never leaves the relay; nor
  // does text that is no call, which a page script may hand it.
  const before = posted.length;
  await assert.rejects(run("window.__quilmeraInvoke('web_debug', {msg: 'x'.repeat(" + LIMIT + ")})"),
    (e) => e === "message refusé : trop volumineux (au plus " + (LIMIT >> 20) + " Mo)");
  const forged = await new Promise((resolve) => {
    document.addEventListener("quilmera-reply", (e) => resolve(e.detail), { once: true });
    document.dispatchEvent(new CustomEvent("quilmera-call", { detail: "x\n[1]" }));
  });
  assert.strictEqual(forged, 'x\n{"err":"message invalide : un objet JSON est attendu"}');
  assert.strictEqual(posted.length, before);
  reply = () => Promise.resolve(JSON.stringify({ ok: null }));
  assert.strictEqual(await run("window.__quilmeraInvoke('web_debug', {msg: 'x'.repeat(" + (LIMIT - 200) + ")})"), null);

  // The secret is nowhere a page can read it, and the entry points stay put.
  const globals = run("Object.getOwnPropertyNames(window)");
  for (const name of globals) {
    let text = "";
    try {
      text = String(run("window[" + JSON.stringify(name) + "]"));
    } catch (e) {}
    assert.ok(!text.includes(TOKEN), "secret readable through " + name);
  }
  run("window.__quilmeraInvoke = function () { return 'hijacked'; };");
  assert.notStrictEqual(run("window.__quilmeraInvoke('x')"), "hijacked");
  run("window.__quilmeraInvoke('x').catch(function () {})");
  assert.ok(Object.isFrozen(run("window.__quilmeraBridge")));
  // The two worlds' scripts run in no set order: a call made before the
  // relay starts goes once it does.
  const laterDocument = new EventTarget();
  const laterPage = vm.createContext({ console, document: laterDocument, CustomEvent, EventTarget: pageEventTarget() });
  vm.runInContext("window = this", laterPage);
  for (const file of pageFiles) vm.runInContext(fs.readFileSync(file, "utf8"), laterPage, { filename: file });
  reply = (message) => Promise.resolve(JSON.stringify({ ok: message.cmd }));
  const early = vm.runInContext("window.__quilmeraInvoke('get_settings')", laterPage);
  const laterRelay = { ...relayWorld, document: laterDocument };
  laterRelay.window = laterRelay;
  vm.runInContext(fs.readFileSync(relayFile, "utf8"), vm.createContext(laterRelay), { filename: relayFile });
  assert.strictEqual(await early, "get_settings");
  console.log("ok");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
