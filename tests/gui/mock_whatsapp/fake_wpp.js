// A stand-in for the WhatsApp Web page library, installed by the mock page
// over the real library (which loads first, as on the real page, but finds
// no WhatsApp to attach to). It answers with the shapes the capture script
// relies on, from data that a test puts in through `mockWa`, and records
// every call it gets in `mockWa.calls` as [name, ...arguments], and, when
// asked to, every call the page makes to the core (`mockWa.core`).
(function () {
  "use strict";

  // The page's calls to the core reach the relay as "quilmera-call" events
  // on the document, "{id}\n{"cmd":…,"args":…}", which the page's own
  // scripts see too: kept as they went out, in order, and read when asked.
  // Only once a test asks: a long read would keep every batch.
  var coreCalls = null;
  document.addEventListener("quilmera-call", function (event) {
    if (coreCalls !== null && typeof event.detail === "string") coreCalls.push(event.detail);
  });

  var chats = [];        // as chat.list answers them, in list order
  var messages = {};     // chat id -> message objects, oldest first
  var byId = {};         // message id -> message object
  var contacts = {};     // id -> contact object (or an Error to throw)
  var chatModels = {};   // chat id -> chat object (or an Error to throw)
  var pageFailures = {}; // chat id -> {page, error}: that page of the full read fails
  var media = {};        // message id -> address of its audio, an Error, or HANGS
  var HANGS = {};        // a download that never answers
  var mediaDelayMs = 0;  // each download answers this late
  var downloads = { now: 0, most: 0 }; // downloads under way, and the most at once
  var anchors = {};      // chat id -> {id, loaded}: its lastReceivedKey
  var listHangs = 0;     // chat.list calls still to leave unanswered
  var handlers = {};     // event name -> handlers
  var calls = [];
  var sendFailure = null;
  var listFailure = null;
  var pagesAsked = {};   // chat id -> getMessages calls so far
  var afterPages = {};   // chat id -> {call number: what to run once it has answered}
  var setTimeoutOwn = window.setTimeout.bind(window); // the page may replace it

  function record(name, args) {
    var entry = [name];
    for (var i = 0; i < args.length; i++) entry.push(args[i]);
    calls.push(entry);
  }

  function serialized(fromMe, chatId, key) {
    return (fromMe ? "true" : "false") + "_" + chatId + "_" + key;
  }

  var mockWa = {
    calls: calls,
    // A chat as the list gives it; `fields` may hold t, formattedTitle,
    // name, contact (an object), or `model: Error` to make chat.get throw.
    chat: function (id, fields) {
      fields = fields || {};
      var entry = { id: { _serialized: id, server: id.split("@")[1] }, t: fields.t };
      if ("t" in fields && fields.t === undefined) delete entry.t;
      chats.push(entry);
      if (fields.model instanceof Error) chatModels[id] = fields.model;
      else if (fields.model !== null)
        chatModels[id] = { id: entry.id, formattedTitle: fields.formattedTitle, name: fields.name,
                           contact: fields.contact };
      messages[id] = messages[id] || [];
      return entry;
    },
    contact: function (id, fields) {
      contacts[id] = fields;
    },
    // A message of the chat, kept in time order; `key` makes its id.
    // `fields` are the message's own (type, body, t, author, ...); fromMe
    // goes into the id.
    msg: function (chatId, key, fields) {
      var fromMe = Boolean(fields.fromMe);
      var m = Object.assign({}, fields);
      delete m.fromMe;
      m.id = { fromMe: fromMe, remote: chatId, id: key, _serialized: serialized(fromMe, chatId, key) };
      if (!("from" in m)) m.from = fromMe ? "33611111111@c.us" : chatId;
      if (!("to" in m)) m.to = fromMe ? chatId : "33611111111@c.us";
      mockWa.put(chatId, m);
      return m;
    },
    // A message object exactly as given (for odd shapes), kept in the chat.
    put: function (chatId, m) {
      var list = messages[chatId] || (messages[chatId] = []);
      list.push(m);
      if (m && m.id && m.id._serialized) byId[m.id._serialized] = m;
      return m;
    },
    // `count` plain messages from `fromTs`, `step` seconds apart.
    fill: function (chatId, prefix, count, fromTs, step) {
      for (var i = 0; i < count; i++)
        mockWa.msg(chatId, prefix + i, { type: "chat", t: fromTs + i * step, body: prefix + " message " + i,
                                         notifyName: "Client " + chatId.split("@")[0] });
    },
    failPage: function (chatId, page, message) {
      pageFailures[chatId] = { page: page, error: message };
    },
    media: function (msgId, source) {
      media[msgId] = source;
    },
    // The note's downloads never answer.
    mediaHangs: function (msgId) {
      media[msgId] = HANGS;
    },
    // Runs `run` on the page's next turn once the chat's `page`-th
    // getMessages call has answered (while the capture stores that page).
    afterPage: function (chatId, page, run) {
      (afterPages[chatId] = afterPages[chatId] || {})[page] = run;
    },
    failSends: function (message) {
      sendFailure = message;
    },
    failList: function (message) {
      listFailure = message;
    },
    // The next `n` calls of chat.list never answer (a group's details that
    // never come).
    hangList: function (n) {
      listHangs = n;
    },
    // Downloads take this long (slow network).
    mediaDelay: function (ms) {
      mediaDelayMs = ms;
    },
    downloads: downloads,
    // The chat's lastReceivedKey: a first page (no id given) holds the
    // count - 1 messages before it, and the message itself only when
    // `loaded`, as the published library answers.
    anchor: function (chatId, key, loaded) {
      anchors[chatId] = { id: mockWa.messageId(chatId, key, false), loaded: Boolean(loaded) };
    },
    count: function (chatId) {
      return (messages[chatId] || []).length;
    },
    messageId: function (chatId, key, fromMe) {
      return serialized(Boolean(fromMe), chatId, key);
    },
    emit: function (event, payload) {
      (handlers[event] || []).forEach(function (handler) {
        handler(payload);
      });
      return (handlers[event] || []).length;
    },
    injected: function () {
      WPP.isInjected = true;
    },
    ready: function () {
      WPP.isInjected = true;
      WPP.isReady = true;
      WPP.isFullReady = true;
    },
    // Reloads the page once the current call has answered.
    reloadSoon: function () {
      setTimeoutOwn(function () {
        location.reload();
      }, 0);
    },
    // Keeps the page's calls to the core from now on.
    recordCore: function () {
      if (coreCalls === null) coreCalls = [];
    },
    // The arguments of every call of `cmd` the page made to the core since
    // `recordCore`, in the order they went out.
    core: function (cmd) {
      var start = '{"cmd":' + JSON.stringify(cmd) + ",";
      var found = [];
      (coreCalls || []).forEach(function (detail) {
        var at = detail.indexOf("\n") + 1;
        if (detail.startsWith(start, at)) found.push(JSON.parse(detail.slice(at)).args);
      });
      return found;
    },
    named: function (name) {
      return calls.filter(function (c) {
        return c[0] === name;
      });
    },
  };

  function sortedList(chatId) {
    var list = (messages[chatId] || []).slice();
    // Stable: messages of equal time keep the order they were given in. A
    // time that is no number counts as 0, so that the order stays whole.
    function time(m) {
      return Number(m && m.t) || 0;
    }
    list.sort(function (a, b) {
      return time(a) - time(b);
    });
    return list;
  }

  function getMessages(chatId, options) {
    var answer = pageOf(chatId, options, arguments);
    var run = (afterPages[chatId] || {})[pagesAsked[chatId]];
    if (run) {
      answer.then(function () {
        setTimeoutOwn(run, 0);
      }, function () {});
    }
    return answer;
  }

  function pageOf(chatId, options, args) {
    record("getMessages", args);
    pagesAsked[chatId] = (pagesAsked[chatId] || 0) + 1;
    var failure = pageFailures[chatId];
    if (failure && failure.page === pagesAsked[chatId]) return Promise.reject(new Error(failure.error));
    var list = sortedList(chatId);
    var end = list.length;
    var count = options && options.count > 0 ? options.count : list.length;
    var anchor = anchors[chatId];
    if (anchor && !(options && options.id)) {
      var at = list.findIndex(function (m) {
        return m && m.id && m.id._serialized === anchor.id;
      });
      if (at !== -1) {
        var page = list.slice(Math.max(0, at - (count - 1)), at);
        if (anchor.loaded) page.push(list[at]);
        return Promise.resolve(page);
      }
    }
    if (options && options.direction === "before") {
      end = list.findIndex(function (m) {
        return m && m.id && m.id._serialized === options.id;
      });
      if (end === -1) end = 0;
    }
    return Promise.resolve(list.slice(Math.max(0, end - count), end));
  }

  var WPP = {
    isInjected: false,
    isReady: false,
    isFullReady: false,
    contact: {
      get: function (id) {
        record("contact.get", arguments);
        var found = contacts[id];
        if (found instanceof Error) return Promise.reject(found);
        return Promise.resolve(found);
      },
    },
    chat: {
      list: function (options) {
        record("chat.list", arguments);
        if (listHangs > 0) {
          listHangs--;
          return new Promise(function () {});
        }
        if (listFailure) return Promise.reject(new Error(listFailure));
        return Promise.resolve(chats.slice());
      },
      get: function (id) {
        record("chat.get", arguments);
        var found = chatModels[id];
        if (found instanceof Error) throw found;
        return found;
      },
      getMessages: getMessages,
      downloadMedia: function (id) {
        record("downloadMedia", arguments);
        var source = media[id];
        if (source instanceof Error) return Promise.reject(source);
        if (source === HANGS) return new Promise(function () {});
        if (!source) return Promise.reject(new Error("média introuvable"));
        downloads.now++;
        downloads.most = Math.max(downloads.most, downloads.now);
        return new Promise(function (resolve) {
          setTimeoutOwn(resolve, mediaDelayMs);
        })
          .then(function () {
            return fetch(source);
          })
          .then(function (response) {
            return response.blob();
          })
          .finally(function () {
            downloads.now--;
          });
      },
      openChatAt: function (chatId, msgId) {
        record("openChatAt", arguments);
        if (!byId[msgId]) return Promise.reject(new Error("Msg not found: " + msgId));
        return Promise.resolve(true);
      },
      openChatBottom: function (chatId) {
        record("openChatBottom", arguments);
        return Promise.resolve(true);
      },
      sendTextMessage: function (chatId, body, options) {
        record("sendTextMessage", arguments);
        if (sendFailure) return Promise.reject(new Error(sendFailure));
        return Promise.resolve({ id: "envoi", ack: 0 });
      },
    },
    util: {
      blobToBase64: function (blob) {
        return new Promise(function (resolve, reject) {
          var reader = new FileReader();
          reader.onload = function () {
            resolve(reader.result);
          };
          reader.onerror = function () {
            reject(reader.error);
          };
          reader.readAsDataURL(blob);
        });
      },
    },
    on: function (event, handler) {
      record("on", [event]);
      (handlers[event] = handlers[event] || []).push(handler);
    },
  };

  window.mockWa = mockWa;
  window.realWPP = window.WPP;
  window.WPP = WPP;
})();
