#pragma once
// Pages for the bridge under a frame's flood (GUI test and benchmark): a
// service page that holds a frame of another origin and passes messages to
// and from it, and the frame, which posts texts of 12 MB without a token
// straight to the bridge's message handler, when it can reach one.

#include <string>

namespace quilmera::test {

// The frame: says {handler: the type of the bridge's message handler as the
// frame sees it} once loaded. With a handler, on "one" it posts one text
// and answers {ms, reply}; on "go" it posts one after the other (a call as
// the page API writes it but for the token, text that is no JSON, nesting
// past any limit, in turn; on "go-call", the first only), answers "started"
// after the first, and on "stop" answers {sent, ms, replies}. Without one,
// it has nothing to post to: {ms: 0} on "one", "started" at once, and
// {sent: 0} on "stop".
inline constexpr const char* kFloodFramePage = R"(<!doctype html><script>
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.quilmera;
    const post = (text) => handler.postMessage(text);
    const texts = ['{"cmd":"x","args":[' + '1,'.repeat(6e6) + '1]}', 'x'.repeat(12e6), '['.repeat(6e6) + ']'.repeat(6e6)];
    let stop = false;
    addEventListener('message', async (e) => {
      if (e.data === 'stop') {
        stop = true;
        if (!handler) parent.postMessage({sent: 0, ms: 1, replies: []}, '*');
      }
      if (e.data === 'one') {
        if (!handler) return parent.postMessage({ms: 0, reply: null}, '*');
        const start = performance.now();
        const reply = await post(texts[0]);
        parent.postMessage({ms: performance.now() - start, reply}, '*');
      }
      if (e.data !== 'go' && e.data !== 'go-call') return;
      if (!handler) return parent.postMessage('started', '*');
      const kinds = e.data === 'go' ? texts.length : 1;
      stop = false;
      const replies = new Set(), start = performance.now();
      let sent = 0;
      while (!stop) {
        replies.add(await post(texts[sent % kinds]));
        if (++sent === 1) parent.postMessage('started', '*');
      }
      parent.postMessage({sent, ms: performance.now() - start, replies: [...replies]}, '*');
    });
    parent.postMessage({handler: typeof handler}, '*');
    </script>)";

// The service page around the frame at `frame_url`: `toFrame(what)` passes
// a message to it, `await fromFrame()` gives the next one it sent.
inline std::string flood_site_page(const std::string& frame_url) {
    return R"(<!doctype html><title>Site</title><script>
        const said = [], waiting = [];
        addEventListener('message', (e) => { if (waiting.length) waiting.shift()(e.data); else said.push(e.data); });
        window.fromFrame = () => said.length ? Promise.resolve(said.shift()) : new Promise((r) => waiting.push(r));
        window.toFrame = (what) => document.querySelector('iframe').contentWindow.postMessage(what, '*');
        </script><iframe src=")" +
           frame_url + R"("></iframe>)";
}

}  // namespace quilmera::test
