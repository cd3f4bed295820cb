// The WhatsApp page's side of the capture: waits until WhatsApp Web has
// fully loaded, then reads the conversations through the page library
// (`WPP`) and hands them to the core: the whole history on the first run,
// then the recent messages at each start and every 20 minutes, and every new
// or edited message as it arrives. Fetches fresh voice notes, reports
// progress, and installs the two hooks through which the core opens a chat
// (`__zemOpen`) and sends a text (`__zemSend`).
(function () {
  "use strict";
  if (window.top !== window || window.__zemWa) return;
  window.__zemWa = true;

  // The page may replace the timer functions later: use these copies only.
  var setTimeoutKept = window.setTimeout.bind(window);
  var clearTimeoutKept = window.clearTimeout.bind(window);
  var setIntervalKept = window.setInterval.bind(window);
  var clearIntervalKept = window.clearInterval.bind(window);
  var invoke = window.__quilmeraInvoke;

  var SKIP_TYPES = [
    "e2e_notification", "notification_template", "gp2", "protocol", "ciphertext", "revoked", "sticker", "reaction",
    "call_log", "broadcast_notification", "notification", "debug", "unknown", "pinned_message", "keep_in_chat",
  ];
  var AUDIO = ["ptt", "audio"];
  var DAY = 86400;
  var BACKFILL_DAYS = 30;
  var PER_CHAT = 400;
  var FULL_PAGE = 500;
  var FULL_PAGES = 400;
  var FULL_PAGE_MS = 45000;
  var FULL_STORE_MS = 60000;
  var CHAT_MS = 30000;
  // A voice note of ten minutes is one or two MB: over a slow link (1 Mbit/s)
  // it still arrives well within two minutes. A download that WhatsApp Web
  // leaves unanswered past that is the note's failure, so that one stuck
  // note does not hold up every note after it for the document's life.
  var AUDIO_MS = 2 * 60 * 1000;
  // Notes the store could not keep (a full disk) are tried again after a
  // pause that doubles from 10 s up to 30 s, never more, as the core's
  // retry of the messages it could not write: a note is kept within about
  // a minute of room coming back.
  var AUDIO_RETRY_FIRST_MS = 10000;
  var AUDIO_RETRY_LAST_MS = 30000;
  var AUDIO_LATER_MAX = 1000;
  var LIST_MS = 60000;
  var BATCH = 200;
  var OVERLAP = 900;
  var POLL_MS = 500;
  var POLLS_PER_STATUS = 40;
  var PASS_MS = 20 * 60 * 1000;
  var BODY_UNITS = 20000;
  var QUOTE_UNITS = 300;

  var WPP = null; // the library, once it is fully loaded

  function call(cmd, args) {
    if (typeof invoke !== "function") return Promise.reject("bridge unavailable");
    try {
      return Promise.resolve(invoke(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function errorText(error) {
    return (error && error.message) || String(error);
  }

  function log(text) {
    try {
      call("web_debug", { msg: "[suivi] " + text }).catch(function () {});
    } catch (e) {}
  }

  // A failure that repeats (a full disk refuses every batch and every
  // note) writes one line of its kind a minute; the next one says how many
  // were left out meanwhile. Kinds are few; the map is emptied should odd
  // texts pile up.
  var FAILURE_LOG_MS = 60000;
  var failureLines = new Map(); // kind -> {at, left}

  function logFailure(kind, text) {
    var now = Date.now();
    var seen = failureLines.get(kind);
    if (seen && now - seen.at < FAILURE_LOG_MS) {
      seen.left++;
      return;
    }
    if (!seen && failureLines.size >= 100) failureLines.clear();
    log(text + (seen && seen.left ? " (et " + seen.left + " autre(s) depuis une minute)" : ""));
    failureLines.set(kind, { at: now, left: 0 });
  }

  function progress(stage, done, total) {
    call("wa_progress", { stage: stage, done: done, total: total }).catch(function () {});
  }

  function nowSeconds() {
    return Math.floor(Date.now() / 1000);
  }

  // Fails with "délai dépassé" (an error whose `timedOut` is true) when
  // `promise` has not settled within `ms`; the operation itself goes on.
  function within(promise, ms) {
    return new Promise(function (resolve, reject) {
      var timer = setTimeoutKept(function () {
        var error = new Error("délai dépassé");
        error.timedOut = true;
        reject(error);
      }, ms);
      Promise.resolve(promise).then(
        function (value) {
          clearTimeoutKept(timer);
          resolve(value);
        },
        function (error) {
          clearTimeoutKept(timer);
          reject(error);
        }
      );
    });
  }

  // --- values as the page library gives them ---------------------------------

  // Ids come as texts or as objects.
  function idText(value) {
    if (value === null || value === undefined) return "";
    if (typeof value === "string") return value;
    if (typeof value === "object" && value._serialized !== undefined && value._serialized !== null)
      return String(value._serialized);
    return String(value);
  }

  // A text field: a number is taken as its text, anything else but a text
  // counts as absent, so that the core always receives a text.
  function textField(value) {
    if (typeof value === "string") return value;
    if (typeof value === "number" && isFinite(value)) return String(value);
    return "";
  }

  // A whole number the core can store, 0 when absent or unusable.
  function wholeNumber(value) {
    var n = Math.trunc(Number(value));
    return Number.isSafeInteger(n) ? n : 0;
  }

  function firstText() {
    for (var i = 0; i < arguments.length; i++) {
      var text = textField(arguments[i]);
      if (text) return text;
    }
    return "";
  }

  function beforeAt(id) {
    var at = id.indexOf("@");
    return at === -1 ? id : id.slice(0, at);
  }

  function skippedChat(id) {
    return id === "" || id === "status@broadcast" || /@broadcast$/.test(id) || /@newsletter$/.test(id);
  }

  async function contactName(id) {
    try {
      var contact = await WPP.contact.get(id);
      if (!contact) return "";
      return firstText(contact.name, contact.verifiedName, contact.pushname, contact.formattedName);
    } catch (e) {
      return "";
    }
  }

  async function chatName(id) {
    var name = "";
    try {
      var chat = await WPP.chat.get(id);
      if (chat) {
        var contact = chat.contact || {};
        name = firstText(chat.formattedTitle, chat.name, contact.name, contact.pushname);
      }
    } catch (e) {}
    return name || (await contactName(id)) || beforeAt(id);
  }

  // Names looked up once per batch: a page of history holds one chat and a
  // handful of authors.
  function nameCache() {
    var chats = new Map();
    var contacts = new Map();
    function cached(map, lookUp, id) {
      if (!map.has(id)) map.set(id, lookUp(id));
      return map.get(id);
    }
    return {
      chat: function (id) {
        return cached(chats, chatName, id);
      },
      contact: function (id) {
        return cached(contacts, contactName, id);
      },
    };
  }

  function messageText(m, type) {
    var caption = textField(m.caption);
    var captionPart = caption ? " " + caption : "";
    var body = m.body;
    switch (type) {
      case "chat":
        return textField(body);
      case "image":
        return "[photo]" + captionPart;
      case "video":
      case "gif":
        return "[vidéo]" + captionPart;
      case "document":
        return "[document : " + (textField(m.filename) || "fichier") + "]" + captionPart;
      case "location":
        var loc = textField(m.loc);
        return "[position partagée]" + (loc ? " " + loc : "");
      case "vcard":
        return "[fiche contact : " + textField(m.vcardFormattedName) + "]";
      case "multi_vcard":
        return "[fiches contact]";
      case "poll_creation":
        return "[sondage] " + textField(m.pollName);
      case "ptt":
      case "audio":
        return "";
      default:
        if (caption) return caption;
        // Media data sometimes sits in the body (Base64 JPEG starts "/9j/").
        if (typeof body === "string" && body.length < 2000 && body.slice(0, 4) !== "/9j/") return body;
        return "[" + type + "]";
    }
  }

  function quotedText(q) {
    var type = q.type === null || q.type === undefined ? "" : String(q.type);
    var body = textField(q.body);
    var caption = textField(q.caption);
    var text;
    if (body && type === "chat") text = body;
    else if (caption) text = caption;
    else text = "[" + (type || "média") + "]";
    return text.slice(0, QUOTE_UNITS);
  }

  // The record the core stores for one message, or null when the message is
  // not one to keep.
  async function buildMessage(m, names) {
    try {
      if (!m || !m.id) return null;
      var id = idText(m.id);
      var fromMe = Boolean(m.id.fromMe !== undefined ? m.id.fromMe : m.fromMe);
      var chatId =
        m.id.remote !== undefined && m.id.remote !== null ? idText(m.id.remote) : idText(fromMe ? m.to : m.from);
      var type = m.type === null || m.type === undefined ? "chat" : String(m.type);
      if (skippedChat(chatId) || SKIP_TYPES.indexOf(type) !== -1 || m.isNotification) return null;

      var isGroup = /@g\.us$/.test(chatId);
      var chat = await names.chat(chatId);
      var sender = "";
      if (!fromMe) {
        var author = idText(m.author !== undefined && m.author !== null ? m.author : m.from);
        if (isGroup) sender = await names.contact(author);
        if (!sender) sender = textField(m.notifyName);
        if (!sender && m.senderObj) sender = firstText(m.senderObj.name, m.senderObj.pushname);
        if (!sender) sender = isGroup ? beforeAt(author) : chat;
      }
      return {
        id: id,
        chat_id: chatId,
        chat_name: chat,
        is_group: isGroup,
        ts: wholeNumber(m.t),
        from_me: fromMe,
        sender: sender,
        kind: type,
        body: messageText(m, type).slice(0, BODY_UNITS),
        duration: wholeNumber(m.duration),
        quoted: m.quotedMsg ? quotedText(m.quotedMsg) : "",
      };
    } catch (e) {
      log("norm: " + errorText(e));
      return null;
    }
  }

  // --- voice notes --------------------------------------------------------------

  var audioSeen = new Set(); // queued or being fetched
  var audioQueue = [];
  var audioBusy = false;

  // A note waiting for its pause after a refusal is not queued again (by a
  // pass, whose plan and messages bring it again): a disk that stays full
  // would cost one download of every such note per pass.
  function queueVoiceNote(id) {
    if (audioSeen.has(id) || audioLater.has(id)) return;
    audioSeen.add(id);
    audioQueue.push(id);
    if (!audioBusy) drainVoiceNotes();
  }

  // A note leaves the set once fetched: the store may have been unable to
  // keep it (a full disk), and it is then tried again. A note it kept or
  // gave up on is not fetched twice: `wa_audio_needed` answers false.
  async function drainVoiceNotes() {
    audioBusy = true;
    while (audioQueue.length) {
      var id = audioQueue.shift();
      var outcome = await fetchVoiceNote(id);
      audioSeen.delete(id);
      if (outcome === REFUSED) retryVoiceNoteLater(id);
      else if (outcome === KEPT) retryVoiceNotesNow();
    }
    audioBusy = false;
  }

  // Notes the store refused wait here, by id, in the order they were
  // refused. While it refuses, one of them is fetched after each pause, not
  // all of them, so that a disk that stays full does not cost one download
  // per note per pause; once one is kept, the others follow at once. At
  // most AUDIO_LATER_MAX ids: a note past it waits for the next pass, whose
  // plan lists every note never fetched.
  var audioLater = new Set();
  var audioRetryMs = AUDIO_RETRY_FIRST_MS;
  var audioRetryTimer = null;

  function retryVoiceNoteLater(id) {
    if (audioLater.size < AUDIO_LATER_MAX) audioLater.add(id);
    if (audioRetryTimer !== null) return;
    audioRetryTimer = setTimeoutKept(function () {
      audioRetryTimer = null;
      var first = audioLater.values().next();
      if (first.done) return;
      audioLater.delete(first.value);
      queueVoiceNote(first.value);
    }, audioRetryMs);
    audioRetryMs = Math.min(audioRetryMs * 2, AUDIO_RETRY_LAST_MS);
  }

  // The store keeps notes again: the next refusal starts from the first pause.
  function retryVoiceNotesNow() {
    audioRetryMs = AUDIO_RETRY_FIRST_MS;
    var later = audioLater;
    audioLater = new Set();
    later.forEach(queueVoiceNote);
  }

  // The note's audio as Base64 text and its MIME type.
  async function downloadVoiceNote(id) {
    var blob = await WPP.chat.downloadMedia(id);
    var dataUrl = String(await WPP.util.blobToBase64(blob));
    return { b64: dataUrl.replace(/^data:[^,]*,/, ""), mime: (blob && blob.type) || "audio/ogg" };
  }

  var KEPT = "kept";
  var REFUSED = "refused";

  // KEPT once the store has the note; REFUSED when the store, not the
  // download, failed it: if the store refused it for good (too large), the
  // core marks it failed and the next try learns so from `wa_audio_needed`.
  async function fetchVoiceNote(id) {
    var downloaded = false;
    try {
      if ((await call("wa_audio_needed", { id: id })) === false) return undefined;
      // A download abandoned here may still answer later: its audio is
      // dropped, as the note is already marked failed.
      var audio = await within(downloadVoiceNote(id), AUDIO_MS);
      downloaded = true;
      await call("wa_audio", { id: id, b64: audio.b64, mime: audio.mime });
      return KEPT;
    } catch (e) {
      logFailure("vocal: " + errorText(e), "vocal " + id.slice(-12) + " : " + errorText(e));
      call("wa_audio_failed", { id: id }).catch(function () {});
      return downloaded ? REFUSED : undefined;
    }
  }

  // --- storing --------------------------------------------------------------------

  // The newest text of every message edited in this document, by id. A
  // page's records are built before they go out in slices, so a slice may
  // carry a text read before an edit that reached the core ahead of it: each
  // slice takes these texts as it leaves, and never undoes an edit.
  var editedTexts = new Map();

  function withEdits(records) {
    return records.map(function (record) {
      return editedTexts.has(record.id) ? Object.assign({}, record, { body: editedTexts.get(record.id) }) : record;
    });
  }

  async function build(list) {
    var names = nameCache();
    var built = [];
    for (var i = 0; i < list.length; i++) {
      var record = await buildMessage(list[i], names);
      if (record) built.push(record);
    }
    return built;
  }

  // Hands the records to the core, at most BATCH per call, one call after
  // the other, then queues their fresh voice notes. Answers false when the
  // core refused a call: the core keeps what it refused until it can write
  // it, but only while the application runs, so the pass must read those
  // messages again. `fromPass`: the records come from a pass, which would
  // read them again, unlike a live message or an edit, which comes once;
  // the core then knows which of the records it holds to let go first.
  async function store(built, fromPass) {
    var stored = true;
    for (var from = 0; from < built.length; from += BATCH) {
      try {
        await call("wa_ingest", { msgs: withEdits(built.slice(from, from + BATCH)), fromPass: fromPass });
      } catch (e) {
        stored = false;
        logFailure("ingest: " + errorText(e), "ingest: " + errorText(e));
      }
    }
    var oldest = nowSeconds() - BACKFILL_DAYS * DAY;
    built.forEach(function (record) {
      if (AUDIO.indexOf(record.kind) !== -1 && record.ts >= oldest) queueVoiceNote(record.id);
    });
    return stored;
  }

  async function send(list, fromPass) {
    return store(await build(list), fromPass === true);
  }

  // The edited text is kept before its own call goes out: a slice that
  // leaves before it is stored before it, one that leaves after carries it.
  async function sendEdit(msg) {
    var built = await build([msg]);
    if (built.length && built[0].body) editedTexts.set(built[0].id, built[0].body);
    await store(built, false);
  }

  // --- passes -----------------------------------------------------------------------

  function frenchDate(ts) {
    return new Date(wholeNumber(ts) * 1000).toLocaleDateString("fr-FR");
  }

  // The oldest message of a page: the one with the smallest time, the first
  // of equals.
  function oldestOf(msgs) {
    var oldest = null;
    for (var i = 0; i < msgs.length; i++) {
      if (msgs[i] && (oldest === null || wholeNumber(msgs[i].t) < wholeNumber(oldest.t))) oldest = msgs[i];
    }
    return oldest;
  }

  // Reads a chat back page by page, newest first, each page of `size` asked
  // before the oldest message of the page before, within `ms`, and handed to
  // `take(msgs, page number, oldest message)` (awaited; false ends the
  // read). A page may hold fewer messages than asked for and still not be
  // the last (the library answers one less than asked when it leaves out
  // its anchor): the read ends on an empty page or on one that brings
  // nothing older than what the chat already has. Answers {error, page} of
  // the page that failed, or null.
  async function readBack(chatId, size, ms, take) {
    var before = null;
    var seen = new Set(); // ids of the pages read so far
    var oldestTime = Infinity;
    for (var page = 1; page <= FULL_PAGES; page++) {
      var options = before === null ? { count: size } : { count: size, direction: "before", id: before };
      var msgs;
      try {
        msgs = await within(WPP.chat.getMessages(chatId, options), ms);
      } catch (e) {
        return { error: e, page: page };
      }
      if (!msgs || !msgs.length) break;
      var oldest = oldestOf(msgs);
      if ((await take(msgs, page, oldest)) === false) break;
      var oldestId = oldest && oldest.id ? idText(oldest.id) : "";
      var older = oldestId !== "" && !seen.has(oldestId) && wholeNumber(oldest.t) <= oldestTime;
      for (var j = 0; j < msgs.length; j++) if (msgs[j] && msgs[j].id) seen.add(idText(msgs[j].id));
      if (!older) break;
      oldestTime = wholeNumber(oldest.t);
      before = oldestId;
    }
    return null;
  }

  // The whole available history of one chat, in pages of 500: {count of
  // messages read, stopped: true when a page failed or was not stored (a
  // storing that timed out may still end well; reading again costs less
  // than a hole)}.
  async function fetchAll(chatId, name) {
    var count = 0;
    var unstored = false;
    var failure = await readBack(chatId, FULL_PAGE, FULL_PAGE_MS, async function (msgs, page, oldest) {
      try {
        if (!(await within(send(msgs, true), FULL_STORE_MS))) unstored = true;
      } catch (e) {
        unstored = true;
        log("enregistrement " + name + " : " + errorText(e));
      }
      count += msgs.length;
      log("  page " + page + " : " + msgs.length + " message(s), jusqu’au " + frenchDate(oldest && oldest.t));
    });
    if (failure) log("lecture " + name + " : " + errorText(failure.error) + " (page " + failure.page + ")");
    return { count: count, stopped: failure !== null || unstored };
  }

  // Every message of one chat at or after `since`, in pages of 400 read back
  // until one reaches past `since` (a busy chat gets more than a page while
  // the application is closed): {count of messages kept, failed: true when
  // a page failed or was not stored}.
  async function fetchSince(chatId, since) {
    var count = 0;
    var unstored = false;
    var failure = await readBack(chatId, PER_CHAT, CHAT_MS, async function (msgs, page, oldest) {
      var fresh = Array.prototype.filter.call(msgs, function (m) {
        return m && wholeNumber(m.t) >= since;
      });
      count += fresh.length;
      if (!(await send(fresh, true))) unstored = true;
      return wholeNumber(oldest && oldest.t) >= since;
    });
    if (failure) {
      log("lecture " + (await chatName(chatId)) + " : " + errorText(failure.error) +
          (failure.page > 1 ? " (page " + failure.page + ")" : ""));
    }
    return { count: count, failed: failure !== null || unstored };
  }

  var passRunning = false;

  async function sync() {
    if (passRunning) return;
    passRunning = true;
    try {
      var plan = await call("wa_sync_plan", {});
      // Voice notes that an earlier document had still queued when it went
      // away (reloaded, closed, crashed): stored, recent, never fetched.
      if (Array.isArray(plan.audio_needed)) {
        plan.audio_needed.forEach(function (id) {
          if (typeof id === "string" && id) queueVoiceNote(id);
        });
      }
      var full = !plan.full_done;
      var since = 0;
      // The core's `last_ts` is no later than the start of its last complete
      // pass; a time ahead of this clock is no start either.
      if (!full)
        since = plan.last_ts > 0 ? Math.min(plan.last_ts, nowSeconds()) - OVERLAP : nowSeconds() - BACKFILL_DAYS * DAY;
      if (full) log("première lecture : tout l’historique disponible");
      log("liste des conversations…");

      // The list waits on the groups' details, which may never come: the
      // pass then ends and the next one tries again.
      var listed;
      try {
        listed = await within(WPP.chat.list({}), LIST_MS);
      } catch (e) {
        if (!e || !e.timedOut) throw e;
        log("liste des conversations : délai dépassé");
        progress("erreur", 0, 0);
        return;
      }
      var chats = [];
      for (var i = 0; i < listed.length; i++) {
        var chat = listed[i];
        var id = idText(chat && chat.id);
        if (!skippedChat(id) && wholeNumber(chat.t) >= since) chats.push(id);
      }
      // Chats whose history an earlier read stopped short of: read whole
      // again, active or not, until a read gets to the end.
      var unfinished = [];
      if (!full && Array.isArray(plan.unfinished)) {
        unfinished = plan.unfinished.filter(function (id) {
          return typeof id === "string" && !skippedChat(id);
        });
      }
      unfinished.forEach(function (id) {
        if (chats.indexOf(id) === -1) chats.push(id);
      });

      var total = chats.length;
      var count = 0;
      var stopped = []; // chats whose history read stopped on a failure
      var complete = true; // every chat read to `since` without a failure
      progress("lecture", 0, total);
      for (var n = 0; n < total; n++) {
        progress("lecture", n, total);
        var chatId = chats[n];
        if (full || unfinished.indexOf(chatId) !== -1) {
          var name = await chatName(chatId);
          log(full ? "lecture " + (n + 1) + "/" + total + " : " + name : "reprise de l’historique : " + name);
          var history = await fetchAll(chatId, name);
          count += history.count;
          if (history.stopped) stopped.push(chatId);
          continue;
        }
        var recent = await fetchSince(chatId, since);
        count += recent.count;
        if (recent.failed) complete = false;
      }

      if (full) await call("wa_full_done", {});
      progress("lecture", total, total);
      log("synchro : " + count + " message(s) depuis " + new Date(since * 1000).toISOString());
      // A complete pass lets the core read the next one from this one's
      // start, whatever dates the senders' clocks gave.
      call("wa_synced", { count: count, complete: complete, unfinished: stopped }).catch(function () {});
    } catch (e) {
      log("synchro échouée : " + errorText(e));
      progress("erreur", 0, 0);
    } finally {
      passRunning = false;
    }
  }

  // --- start --------------------------------------------------------------------------

  function installHooks() {
    window.__zemOpen = async function (chatId, msgId) {
      try {
        if (msgId) await WPP.chat.openChatAt(chatId, msgId);
        else await WPP.chat.openChatBottom(chatId);
      } catch (e) {
        log("ouverture du message : " + errorText(e));
        try {
          await WPP.chat.openChatBottom(chatId);
        } catch (_) {}
      }
    };
    window.__zemSend = async function (req, chatId, body) {
      try {
        await WPP.chat.sendTextMessage(chatId, body, { createChat: true });
      } catch (e) {
        call("wa_send_result", { req: req, ok: false, error: errorText(e) }).catch(function () {});
        return;
      }
      log("message envoyé à " + (await chatName(chatId)));
      call("wa_send_result", { req: req, ok: true, error: "" }).catch(function () {});
    };
  }

  function subscribe() {
    WPP.on("chat.new_message", function (msg) {
      try {
        send([msg]).catch(function () {});
      } catch (e) {}
    });
    WPP.on("chat.msg_edited", function (event) {
      try {
        if (event && event.msg) sendEdit(event.msg).catch(function () {});
      } catch (e) {}
    });
  }

  var started = false;

  function startCapture() {
    if (started) return;
    started = true;
    WPP = window.WPP;
    log("WhatsApp prêt, lecture branchée");
    installHooks();
    try {
      subscribe();
    } catch (e) {}
    sync();
    setIntervalKept(sync, PASS_MS);
  }

  log("script chargé, WPP=" + typeof window.WPP);
  progress("connexion", 0, 0);

  var polls = 0;
  var injectedSeen = false;
  var poller = setIntervalKept(function () {
    polls++;
    var lib = window.WPP;
    if (!injectedSeen && lib && lib.isInjected) {
      injectedSeen = true;
      log("WPP injecté, attente du chargement complet");
    }
    if (polls % POLLS_PER_STATUS === 0) {
      log("attente WhatsApp (" + polls / 2 + " s) : " +
          (lib ? "injected=" + lib.isInjected + " ready=" + lib.isReady + " full=" + lib.isFullReady : "WPP absent"));
    }
    if (lib && lib.isFullReady) {
      clearIntervalKept(poller);
      startCapture();
    }
  }, POLL_MS);
})();
