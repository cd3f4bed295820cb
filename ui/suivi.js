// The follow-up view (pane "suivi" of the shell page): one day of the
// WhatsApp store on the left (summary, follow-up cards, conversations), a
// chat with the assistant on the right. It changes the store only through
// the core's commands. Texts from the store or the assistant reach the DOM
// only as text nodes; formatting adds just the elements it knows.
(function () {
  "use strict";

  // @include parts/page.js
  // @include parts/day_summary.js

  // Delays in milliseconds.
  const timing = { postpone: 1200, minute: 60000, analyze: 800, itemDone: 400, sentDrop: 2500, send: 30000 };

  // ---- French dates, numbers and ages ----

  const fromDayNumber = (n) => new Date(n * 86400000).toISOString().slice(0, 10);
  const addDays = (iso, n) => fromDayNumber(dayNumber(iso) + n);
  const dayDiff = (from, to) => dayNumber(to) - dayNumber(from);
  const shortDay = (iso) => WEEKDAYS_SHORT[weekday(iso)] + " " + dayMonth(iso);
  const dayMonth = (iso) => dayOfMonth(iso) + " " + MONTHS_SHORT[monthIndex(iso)];
  function clock(ts) {
    const date = new Date(ts * 1000);
    return String(date.getHours()).padStart(2, "0") + ":" + String(date.getMinutes()).padStart(2, "0");
  }

  // The label of a due date ("%Y-%m-%d" or "%Y-%m-%dT%H:%M") seen from today.
  function dueLabel(echeance, today) {
    const diff = dayDiff(today, echeance);
    let label = diff === 0 ? "Aujourd’hui" : diff === 1 ? "Demain" : diff === -1 ? "Hier" : shortDay(echeance);
    if (echeance.length >= 16) label += " " + echeance.slice(11, 16).replace(":", "h");
    return diff < 0 ? "En retard · " + label : label;
  }
  function dueClass(echeance, today) {
    const diff = dayDiff(today, echeance);
    return diff < 0 ? "late" : diff === 0 ? "today" : diff <= 2 ? "soon" : "";
  }

  function ageText(ts, now) {
    if (!ts) return "jamais";
    const s = now - ts;
    if (s < 60) return "à l’instant";
    if (s < 3600) return "il y a " + Math.round(s / 60) + " min";
    if (s < 86400) return "il y a " + Math.round(s / 3600) + " h";
    return "il y a " + Math.round(s / 86400) + " j";
  }

  const numberFormat = new Intl.NumberFormat("fr-FR");
  const frenchNumber = (n) => numberFormat.format(n);

  // The due editor's quick choices from today: [label, day].
  function quickDates(today) {
    const monday = (8 - weekday(today)) % 7 || 7;
    return [["Aujourd’hui", 0], ["Demain", 1], ["Après-demain", 2], ["Lundi", monday], ["Dans 1 semaine", 7]]
      .map(([label, n]) => [label, addDays(today, n)]);
  }

  // ---- People ----

  // The contact cut before its first "(", "/" or ",".
  function personName(contact) {
    const text = contact || "Sans nom";
    const at = text.search(/[(/,]/);
    return (at < 0 ? text : text.slice(0, at)).trim() || "Sans nom";
  }
  function personKey(contact) {
    const text = contact || "Sans nom";
    const at = text.search(/[(/,]/);
    const key = (at < 0 ? text : text.slice(0, at)).trim().normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
    return key || "sans nom";
  }

  const collator = new Intl.Collator("fr");

  // Items by person: groups ordered by their earliest open due date (as
  // text, "9999" for none), then by name; items keep their order.
  function groupItems(items) {
    const groups = new Map();
    for (const item of items) {
      const key = personKey(item.contact);
      if (!groups.has(key)) groups.set(key, { key, name: personName(item.contact), items: [], open: 0, first: "9999" });
      const group = groups.get(key);
      group.items.push(item);
      if (!item.fait) {
        group.open++;
        const due = item.echeance || "9999";
        if (due < group.first) group.first = due;
      }
    }
    return [...groups.values()].sort((a, b) =>
      a.first < b.first ? -1 : a.first > b.first ? 1 : collator.compare(a.name, b.name));
  }

  // ---- Text formatting ----

  // The light Markdown of answers, line by line.
  function markdown(value) {
    const out = document.createDocumentFragment();
    let list = null;
    for (const raw of String(value).split("\n")) {
      const line = raw.replace(/\s+$/, "");
      const bullet = /^\s*[-*•]\s+(.*)$/.exec(line);
      const numbered = bullet ? null : /^\s*\d+[.)]\s+(.*)$/.exec(line);
      if (bullet || numbered) {
        const tag = bullet ? "UL" : "OL";
        if (!list || list.tagName !== tag) out.append((list = el(tag)));
        list.append(wrap("li", inline((bullet || numbered)[1])));
        continue;
      }
      list = null;
      if (!line) continue;
      const heading = /^#{1,6}\s+(.*)$/.exec(line);
      out.append(heading ? wrap("p", wrap("strong", inline(heading[1])), "md-h") : wrap("p", inline(line)));
    }
    return out;
  }

  // A plain-text summary of older analyses as sentences: a leading label
  // dropped, cut after "." or ";" before an upper-case letter or a digit.
  function summarySentences(text) {
    return String(text).trim().replace(/^[^:]{3,40}:/, "")
      .replace(/([.;])\s+(?=[\p{Lu}\d])/gu, "$1\u0000").split("\u0000")
      .map((s) => s.trim().replace(/[.;]$/, "").trim()).filter(Boolean);
  }

  // A day summary: structured, or the sentences of an older plain text.
  function daySummary(text) {
    const summary = parseDaySummary(text);
    if (summary) return summaryCards(summary);
    const list = el("ul", "sum-points");
    for (const sentence of summarySentences(text)) list.append(wrap("li", inline(sentence)));
    return list;
  }

  // An answer without its envoi blocks, and the message proposals of those
  // blocks that parse and carry chat_id and texte.
  function parseAnswer(text) {
    const proposals = [];
    const rest = String(text).replace(/```envoi([\s\S]*?)```/g, (_, body) => {
      try {
        const value = JSON.parse(body);
        if (value && typeof value === "object" && value.chat_id != null && value.texte != null)
          proposals.push({ chatId: String(value.chat_id), contact: value.contact ? String(value.contact) : "",
            text: String(value.texte) });
      } catch (e) {
        // dropped
      }
      return "";
    });
    return { text: rest, proposals };
  }

  // ---- State ----

  let day = null;
  let data = null;
  let showDone = false;
  const drafts = new Map();
  const sendWaiters = new Map();
  let waiting = null;
  let postponed = null;
  let dueEditor = null;
  let pressed = false;
  let refreshOnRelease = false;
  let requests = 0;
  let unbuilt = [];
  // Refreshes asked for a moment after a change the store took.
  const refreshesDue = new Set();
  // An error of a change the store refused, for the status line once the day
  // is read again.
  let statusError = null;

  const CARDS = [
    ["a_repondre", "À répondre", "On attend une réponse de toi", "Personne n’attend de réponse."],
    ["relance", "À relancer", "Sans retour de leur part", "Personne à relancer."],
    ["attente", "En attente de", "Documents, paiements, infos", "Rien en attente."],
    ["rappel", "Rappels & engagements", "RDV et promesses faites", "Aucun rappel."],
  ];

  const randomId = () => Math.random().toString(36).slice(2, 12);
  const nowUnix = () => Math.floor(Date.now() / 1000);

  // ---- Refresh ----

  // What keeps the drawing as it is for a while: an open due-date editor,
  // the focus in a composer or the editor, a reply's "Envoyé ✓" on show for
  // its full time (not once its item could not be closed: that composer
  // stays until the user closes it).
  function held() {
    if (dueEditor) return true;
    for (const state of drafts.values()) if (state.sent && state.itemId != null && !state.error) return true;
    const focused = document.activeElement;
    return !!(focused && $("sv-body").contains(focused) && focused.closest(".sv-composer, .sv-due-editor"));
  }

  function postpone() {
    clearTimeout(postponed);
    postponed = setTimeout(refresh, timing.postpone);
  }

  function refreshLater(ms) {
    const timer = setTimeout(() => {
      refreshesDue.delete(timer);
      refresh();
    }, ms);
    refreshesDue.add(timer);
  }

  // A reading that starts covers the refreshes waiting for their time: they
  // would read the same day again, and redraw over an error just shown.
  function dropRefreshesDue() {
    clearTimeout(postponed);
    for (const timer of refreshesDue) clearTimeout(timer);
    refreshesDue.clear();
  }

  // Shows an error as the whole status line after the reading that follows
  // the failure, which redraws that line. A reading put off (a held drawing,
  // a button still down) shows it again once it is done.
  async function showErrorAfterRefresh(text) {
    statusError = text;
    await refresh();
    if (statusError !== null) $("sv-status").textContent = statusError;
  }

  function showStatusError() {
    if (statusError === null) return;
    $("sv-status").textContent = statusError;
    statusError = null;
  }

  // Whether a refresh waits, asked for or with the day read meanwhile: for
  // the release of a mouse button (its click lands on the rows it was
  // pressed on), or for what holds the drawing.
  function waits() {
    if (pressed) {
      refreshOnRelease = true;
      return true;
    }
    if (held()) {
      postpone();
      return true;
    }
    return false;
  }

  async function refresh() {
    if (waits()) return;
    dropRefreshesDue();
    const mine = ++requests;
    let answer;
    try {
      answer = await invoke("wa_dashboard", { day });
    } catch (e) {
      if (mine !== requests) return;
      $("sv-status").textContent = "Suivi indisponible : " + e;
      showStatusError();
      return;
    }
    if (mine !== requests || waits()) return;
    data = answer;
    day = data.day;
    for (const item of data.items || []) if (item.fait) forgetRefusedClose(item.id);
    render();
    showStatusError();
  }

  // ---- Drawing ----

  function render() {
    renderDayBar();
    renderProgress();
    renderStatus();
    renderBody();
  }

  function renderDayBar() {
    const days = data.days || [];
    const isToday = data.day === data.today;
    $("sv-date").textContent = (isToday ? "Aujourd’hui, " : "") + longDay(data.day);
    $("sv-prev").disabled = !days.length || data.day <= days[days.length - 1];
    $("sv-next").disabled = data.day >= data.today;
    $("sv-today").hidden = isToday;
  }

  // {text, fraction}: fraction null when undetermined; null when hidden.
  function progressLine() {
    const stats = data.stats || {};
    const progress = data.progress || {};
    if (stats.analyse_en_cours) {
      const total = progress.analyse_total || 0;
      let text = "Analyse par Haiku" +
        (total > 0 ? " : " + Math.min(progress.analyse_fait || 0, total) + " / " + total + " messages" : "…");
      if (stats.statut) text += " — " + stats.statut;
      return { text, fraction: total > 0 ? (progress.analyse_fait || 0) / total : null };
    }
    if (progress.etape === "attente" || progress.etape === "connexion")
      return { text: "Connexion à WhatsApp…", fraction: null };
    if (progress.etape === "lecture") {
      const total = progress.total || 0;
      return { text: "Lecture des conversations : " + (progress.fait || 0) + " / " + total,
        fraction: total > 0 ? (progress.fait || 0) / total : null };
    }
    const n = stats.vocaux_en_cours || 0;
    if (n > 0) return { text: "Transcription de " + n + (n > 1 ? " vocaux" : " vocal") + "…", fraction: null };
    return null;
  }

  function renderProgress() {
    const box = $("sv-progress");
    const line = progressLine();
    box.hidden = !line;
    if (!line) return slideStop();
    const bar = box.firstElementChild;
    const inner = bar.firstElementChild;
    const label = box.querySelector("span");
    const undetermined = line.fraction === null;
    const changed = label.textContent !== line.text || !bar.classList.contains("undetermined");
    bar.classList.toggle("undetermined", undetermined);
    inner.style.width = undetermined ? "" : Math.max(3, Math.round(line.fraction * 100)) + "%";
    label.textContent = line.text;
    if (!undetermined) slideStop();
    else if (changed) slideStart();
  }

  // The undetermined bar's block moves a few steps a second while the view
  // is shown in a focused window, then comes to rest in the middle of the
  // bar: an idle view costs nothing. Showing the view, focusing the window
  // or a new text on the line sets it moving again.
  const slide = {
    // The block (30% of the bar) along one pass, slow at both ends.
    places: ["-100%", "-70%", "30%", "120%", "210%", "310%"],
    rest: "117%",
    stepMs: 240,
    moveMs: 6000,
    timer: 0,
    step: 0,
    until: 0,
  };

  const slideBlock = () => document.querySelector("#sv-progress:not([hidden]) .sv-bar.undetermined > div");
  const slideAllowed = () => !document.hidden && document.hasFocus() && document.body.dataset.view === "suivi";

  function slideStop() {
    clearInterval(slide.timer);
    slide.timer = 0;
    const block = $("sv-progress").querySelector(".sv-bar > div");
    block.style.transform = slideBlock() ? "translateX(" + slide.rest + ")" : "";
  }

  function slideStep() {
    const block = slideBlock();
    if (!block || !slideAllowed() || Date.now() >= slide.until) return slideStop();
    block.style.transform = "translateX(" + slide.places[slide.step++ % slide.places.length] + ")";
  }

  function slideStart() {
    slide.until = Date.now() + slide.moveMs;
    if (slide.timer) return;
    slide.step = 0;
    slide.timer = setInterval(slideStep, slide.stepMs);
    slideStep();
  }

  // Messages the store refused (a full disk): the core keeps them and
  // tries again, at least every 30 seconds.
  function unsavedText(count, error) {
    const what = count > 1 ? count + " messages pas encore enregistrés" : "1 message pas encore enregistré";
    return what + (error ? " (" + error + ")" : "") + " : nouvel essai automatique dans 30 secondes au plus";
  }

  function renderStatus() {
    const stats = data.stats || {};
    const running = !!stats.analyse_en_cours;
    const parts = [];
    const unsaved = stats.non_enregistres || 0;
    if (unsaved > 0) parts.push(el("span", "warn", unsavedText(unsaved, stats.erreur_enregistrement)));
    if (!running && stats.statut) parts.push(el("span", "warn", stats.statut));
    parts.push(frenchNumber(stats.total || 0) + " messages enregistrés");
    if (stats.derniere_analyse) parts.push("dernière analyse " + ageText(stats.derniere_analyse, nowUnix()));
    if (stats.a_analyser > 0 && !running)
      parts.push(stats.a_analyser + " en attente d’analyse (mise à jour automatique)");
    const status = $("sv-status");
    status.replaceChildren();
    parts.forEach((part, i) => status.append(...(i ? [" · ", part] : [part])));
    $("sv-analyze").disabled = running;
  }

  function renderBody() {
    const body = $("sv-body");
    const scroll = body.scrollTop;
    // The editor belongs to the rows it was opened from, and so does its
    // hold on refreshing.
    closeDueEditor(false);
    unbuilt = [];
    body.replaceChildren();
    if (!(data.stats && data.stats.total)) {
      body.append(emptyState());
      return;
    }
    body.append(summaryCard(), itemsSection(), conversations());
    buildNearView(scroll);
    body.scrollTop = scroll;
  }

  // A busy day holds hundreds of rows, and the engine styles every element
  // it is given, even those that content-visibility keeps out of layout: so
  // the rows of the cards and of the conversations are built as they come
  // near the view. Until then a list ends with a spacer as tall as its rows
  // not built yet, which keeps the scroll height, and with it the scroll
  // position across redrawings. The heights are those of the usual rows, as
  // the style sheet gives them to rows out of sight (contain-intrinsic-size).
  const ROW_HEIGHT = { item: 71, groupHead: 34, conversation: 65 };

  function lazyList(parent, entries, build, height) {
    if (!entries.length) return;
    const list = { entries, build, height, next: 0, spacer: el("div", "sv-more") };
    parent.append(list.spacer);
    sizeSpacer(list);
    unbuilt.push(list);
  }

  function sizeSpacer(list) {
    if (list.next === list.entries.length) return list.spacer.remove();
    let rest = 0;
    for (let i = list.next; i < list.entries.length; i++) rest += list.height(list.entries[i]);
    list.spacer.style.height = rest + "px";
  }

  const builtHeight = (list) => list.entries.slice(0, list.next).reduce((sum, entry) => sum + list.height(entry), 0);

  // Builds the rows that lie less than a screen below the view scrolled to
  // `top` (and all those above it). Each round reads where the lists stand
  // (one layout) and builds by the estimated heights; a further round
  // corrects what they got wrong. A hidden pane cannot be measured: each
  // list then holds rows for two window heights, all of a small day's.
  function buildNearView(top = $("sv-body").scrollTop) {
    const body = $("sv-body");
    const hidden = !body.clientHeight;
    const until = hidden ? 2 * window.innerHeight : top + 2 * body.clientHeight;
    for (let built = true; built && unbuilt.length;) {
      const origin = body.getBoundingClientRect().top - body.scrollTop;
      const starts = unbuilt.map((list) => hidden ? builtHeight(list) : list.spacer.getBoundingClientRect().top - origin);
      built = false;
      unbuilt.forEach((list, i) => {
        for (let at = starts[i]; at < until && list.next < list.entries.length; built = true) {
          const entry = list.entries[list.next++];
          at += list.height(entry);
          list.spacer.before(list.build(entry));
        }
        sizeSpacer(list);
      });
      unbuilt = unbuilt.filter((list) => list.next < list.entries.length);
    }
  }

  function emptyState() {
    const etape = data.progress && data.progress.etape;
    const box = el("div", "sv-empty");
    box.append(el("h2", "", etape === "erreur" ? "La lecture de WhatsApp a échoué"
      : etape === "lecture" ? "Lecture de tes conversations…" : "Connexion à WhatsApp…"));
    const first = el("p");
    first.append("Dès que l’onglet ", el("strong", "", "WhatsApp"),
      " est connecté, Quilmera enregistre tes conversations (tout l’historique disponible au premier lancement, " +
      "puis tout au fil de l’eau), transcrit les vocaux sur ce Mac et prépare le suivi ici.");
    box.append(first, el("p", "", "Tout reste en local, dans la base de Quilmera, sur ce Mac."));
    return box;
  }

  function summaryCard() {
    const card = el("section", "sv-card sv-summary");
    const head = el("h3", "", "Résumé de la journée");
    if (data.maj) head.append(el("small", "", "mis à jour à " + clock(data.maj)));
    card.append(head);
    if (data.resume) card.append(wrap("div", daySummary(data.resume), "sv-summary-text"));
    else card.append(el("p", "sv-muted", "Pas encore de résumé pour cette journée."));
    return card;
  }

  function itemsSection() {
    const items = data.items || [];
    const open = items.filter((i) => !i.fait).length;
    const closed = items.length - open;
    const section = el("section", "sv-items");
    const head = el("div", "sv-section-head");
    head.append(el("h3", "", "Suivis ouverts"), el("span", "sv-count", String(open)));
    if (closed) {
      const toggle = button("chip", (showDone ? "Masquer" : "Afficher") + " les " + closed + " terminé(s) récemment");
      toggle.addEventListener("click", () => {
        showDone = !showDone;
        renderBody();
      });
      head.append(toggle);
    }
    const grid = el("div", "sv-cards");
    for (const [type, title, hint, empty] of CARDS) {
      const ofType = items.filter((i) => i.type === type);
      const shown = ofType.filter((i) => showDone || !i.fait);
      const openCount = ofType.filter((i) => !i.fait).length;
      const card = el("div", "sv-card sv-type " + type);
      const cardHead = el("div", "sv-card-head");
      cardHead.append(el("h4", "", title));
      if (openCount) cardHead.append(el("span", "sv-count", String(openCount)));
      card.append(cardHead, el("p", "sv-hint", hint));
      if (!shown.length) card.append(el("p", "sv-muted", empty));
      lazyList(card, groupItems(shown), groupBlock,
        (group) => ROW_HEIGHT.groupHead + group.items.length * ROW_HEIGHT.item);
      grid.append(card);
    }
    section.append(head, grid);
    return section;
  }

  function groupBlock(group) {
    const block = el("div", "sv-group");
    const head = el("div", "sv-group-head", group.name);
    if (group.open > 1) head.append(el("span", "sv-count", String(group.open)));
    block.append(head);
    for (const item of group.items) block.append(itemRow(item, (item.contact || "").trim() === group.name));
    return block;
  }

  function itemRow(item, compact) {
    const row = el("div", "sv-item" + (item.fait ? " done" : "") + (item.priorite === "haute" ? " high" : ""));
    row.dataset.id = item.id;
    const check = el("input");
    check.type = "checkbox";
    check.checked = !!item.fait;
    check.title = item.fait ? "Rouvrir" : "Marquer comme fait";
    check.addEventListener("change", async () => {
      const done = check.checked;
      row.classList.toggle("done", done);
      try {
        await invoke("wa_item_done", { id: item.id, done });
      } catch (e) {
        // The store kept the item as it was: so does the box, and the view
        // says why.
        check.checked = !done;
        row.classList.toggle("done", !done);
        check.title = done ? "Marquer comme fait" : "Rouvrir";
        showErrorAfterRefresh((done ? "Suivi non marqué comme fait : " : "Suivi non rouvert : ") + e);
        return;
      }
      if (done) forgetRefusedClose(item.id);
      refreshLater(timing.itemDone);
    });

    const main = el("div", "sv-item-main");
    const top = el("div", "sv-item-top");
    if (item.priorite === "haute") top.append(el("span", "sv-dot"));
    const contact = button("sv-contact" + (compact ? " compact" : ""), undefined, "Ouvrir la conversation");
    // A compact contact shows a speech bubble (drawn by the style sheet).
    if (!compact) contact.textContent = item.contact || "Contact";
    contact.addEventListener("click", () => {
      if (item.chat_id) invoke("wa_open_chat", { chatId: item.chat_id });
    });
    top.append(contact);
    if (item.message) top.append(msgLink(item.message, "Voir le message d’origine dans WhatsApp"));
    const chip = button("sv-due " + (item.echeance ? dueClass(item.echeance, data.today) : ""), undefined,
      "Changer la date");
    // Its calendar and pencil signs are drawn by the style sheet.
    chip.append(el("span", "sv-due-label", item.echeance ? dueLabel(item.echeance, data.today) : "Ajouter une date"));
    chip.addEventListener("click", () => {
      if (dueEditor && dueEditor.id === item.id) closeDueEditor();
      else openDueEditor(item, chip);
    });
    top.append(chip);
    main.append(top, el("div", "sv-quoi", item.quoi));

    const foot = el("div", "sv-item-foot");
    if (item.depuis) foot.append(el("span", "", "depuis le " + dayMonth(item.depuis)));
    if (!item.fait && item.chat_id) {
      const write = button("sv-link", "Rédiger un message");
      write.addEventListener("click", () => openItemComposer(item, row));
      foot.append(write);
    }
    if (foot.childNodes.length) main.append(foot);
    row.append(check, main);
    const state = drafts.get("i" + item.id);
    if (state) attachComposer(state, row);
    return row;
  }

  function conversations() {
    const chats = data.chats || [];
    const section = el("section", "sv-convs");
    const head = el("div", "sv-section-head");
    head.append(el("h3", "", "Conversations " + (data.day === data.today ? "du jour" : "de la journée")),
      el("span", "sv-count", String(chats.length)));
    section.append(head);
    if (!chats.length) section.append(el("p", "sv-muted", "Aucun message ce jour-là."));
    lazyList(section, chats, conversationRow, () => ROW_HEIGHT.conversation);
    return section;
  }

  function conversationRow(chat) {
    const row = button("sv-conv");
    const top = el("div", "sv-conv-top");
    top.append(el("strong", "", chat.nom));
    if (chat.groupe) top.append(el("span", "sv-tag", "groupe"));
    const meta = [chat.messages + " msg"];
    if (chat.vocaux) meta.push(chat.vocaux + (chat.vocaux > 1 ? " vocaux" : " vocal"));
    meta.push(clock(chat.dernier));
    top.append(el("span", "sv-conv-meta", meta.join(" · ")));
    row.append(top, el("div", chat.resume ? "sv-conv-sum" : "sv-conv-sum sv-muted", chat.resume || "Résumé à venir…"));
    row.addEventListener("click", () => invoke("wa_open_chat", { chatId: chat.id }));
    return row;
  }

  // ---- Due-date editor ----

  function openDueEditor(item, chip) {
    closeDueEditor(false);
    const current = item.echeance || "";
    const currentDay = current.slice(0, 10);
    const editor = el("div", "sv-due-editor");
    const quick = el("div", "sv-quick");
    const dateField = el("input");
    dateField.type = "date";
    dateField.value = currentDay || data.today;
    const timeField = el("input");
    timeField.type = "time";
    timeField.title = "Heure (facultatif)";
    timeField.value = current.length >= 16 ? current.slice(11, 16) : "";
    const withTime = (date) => (timeField.value ? date + "T" + timeField.value : date);

    const save = async (value) => {
      closeDueEditor(false);
      if (value !== current) {
        try {
          await invoke("wa_item_due", { id: item.id, echeance: value });
        } catch (e) {
          return showErrorAfterRefresh(String(e));
        }
      }
      await refresh();
    };

    for (const [label, date] of quickDates(data.today)) {
      const b = button(date === currentDay ? "on" : "", label);
      b.append(el("small", "", dayMonth(date)));
      b.addEventListener("click", () => save(withTime(date)));
      quick.append(b);
    }
    const ok = button("sv-ok", "OK");
    const fromField = () => {
      if (dateField.value) save(withTime(dateField.value));
    };
    ok.addEventListener("click", fromField);
    const fields = el("div", "sv-due-fields");
    fields.append(dateField, timeField, ok);
    editor.append(quick, fields);
    if (current) {
      const remove = button("sv-link", "Retirer la date");
      remove.addEventListener("click", () => save(""));
      editor.append(remove);
    }
    editor.addEventListener("keydown", (e) => {
      if (e.key === "Escape") closeDueEditor();
      else if (e.key === "Enter" && e.target.tagName === "INPUT") {
        e.preventDefault();
        fromField();
      }
    });
    const outside = (e) => {
      if (!editor.contains(e.target) && !chip.contains(e.target)) closeDueEditor();
    };
    document.addEventListener("mousedown", outside, true);
    const body = $("sv-body");
    body.append(editor);
    placeDueEditor(editor, chip, body);
    dueEditor = { id: item.id, editor, outside };
    dateField.focus();
  }

  // Under the chip, in the body rather than in the row, which clips what
  // overflows it; moved left as far as the body's visible width asks (a chip
  // in the right-hand cards), and above the chip when only there it fits.
  function placeDueEditor(editor, chip, body) {
    const at = body.getBoundingClientRect();
    const from = chip.getBoundingClientRect();
    const margin = 8;
    const left = Math.min(from.left - at.left, body.clientWidth - editor.offsetWidth - margin);
    editor.style.left = Math.max(margin, left) + body.scrollLeft + "px";
    let top = from.bottom - at.top + 4;
    const above = from.top - at.top - 4 - editor.offsetHeight;
    if (top + editor.offsetHeight > body.clientHeight && above >= 0) top = above;
    editor.style.top = top + body.scrollTop + "px";
  }

  function closeDueEditor(andRefresh = true) {
    if (!dueEditor) return;
    document.removeEventListener("mousedown", dueEditor.outside, true);
    dueEditor.editor.remove();
    dueEditor = null;
    if (andRefresh) refresh();
  }

  // ---- Reply composers ----

  function openItemComposer(item, row) {
    const key = "i" + item.id;
    if (drafts.has(key)) return;
    const state = newDraft(key, item.chat_id, item.contact, item.id, "");
    attachComposer(state, row);
    askDraft(state, "");
  }

  function newDraft(key, chatId, contact, itemId, text) {
    const state = { key, chatId, contact, itemId, text, busy: false, sending: false, sent: false, error: false,
      note: "", el: null };
    drafts.set(key, state);
    return state;
  }

  // Builds the composer of a state into `parent`; a later redraw builds it
  // again from the same state.
  function attachComposer(state, parent) {
    const box = el("div", "sv-composer");
    const head = el("div", "sv-comp-head", "Message à ");
    head.append(el("strong", "", state.contact || "ce contact"), el("span", "sv-muted", " · rien ne part sans ton clic"));
    const area = el("textarea");
    area.rows = 4;
    area.value = state.text;
    area.addEventListener("input", () => {
      state.text = area.value;
      paint(state);
    });
    area.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        send(state);
      }
    });
    const instruction = el("input", "sv-instr");
    instruction.placeholder = "Consigne : plus court, propose jeudi 10h…";
    const rewrite = button("chip sv-rewrite", "Réécrire");
    const again = () => {
      const text = instruction.value;
      instruction.value = "";
      askDraft(state, text);
    };
    rewrite.addEventListener("click", again);
    instruction.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        if (!state.busy && !state.sent) again();
      }
    });
    const close = button("chip", "Fermer");
    close.addEventListener("click", () => {
      drafts.delete(state.key);
      box.remove();
    });
    const sendButton = button("sv-send-reply");
    sendButton.addEventListener("click", () => send(state));
    const row = el("div", "sv-comp-row");
    row.append(instruction, rewrite, close, sendButton);
    box.append(head, area, row, el("div", "sv-comp-note"));
    box.dataset.key = state.key;
    parent.append(box);
    state.el = box;
    paint(state);
    return box;
  }

  function paint(state) {
    const box = state.el;
    if (!box) return;
    const area = box.querySelector("textarea");
    if (area.value !== state.text) area.value = state.text;
    area.disabled = state.busy || state.sent;
    area.placeholder = state.busy ? "Haiku rédige le message…" : "Ton message";
    const sendButton = box.querySelector(".sv-send-reply");
    sendButton.textContent = state.sending ? "Envoi…" : state.sent ? "Envoyé ✓" : "Envoyer sur WhatsApp";
    sendButton.disabled = state.busy || state.sent || state.sending || !state.text.trim();
    box.querySelector(".sv-rewrite").disabled = state.busy || state.sent;
    const note = box.querySelector(".sv-comp-note");
    note.textContent = state.note;
    note.classList.toggle("sv-error", state.error);
  }

  async function askDraft(state, instruction) {
    state.busy = true;
    state.error = false;
    state.note = "";
    paint(state);
    try {
      state.text = String(await invoke("wa_draft", { chatId: state.chatId, itemId: state.itemId ?? null, instruction }));
    } catch (e) {
      state.error = true;
      state.note = "Rédaction impossible : " + e;
    }
    state.busy = false;
    paint(state);
  }

  // Resolves with the "wa-sent" payload of the request, or with a failure
  // once WhatsApp has not answered in time.
  function waitSent(req) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish({ req, ok: false, error: "pas de réponse de WhatsApp" }), timing.send);
      const finish = (result) => {
        clearTimeout(timer);
        sendWaiters.delete(req);
        resolve(result);
      };
      sendWaiters.set(req, finish);
    });
  }

  async function send(state) {
    const text = state.text.trim();
    if (!text || state.sending || state.sent || state.busy) return;
    state.sending = true;
    state.error = false;
    state.note = "";
    paint(state);
    const req = randomId();
    const answer = waitSent(req);
    let result;
    try {
      await invoke("wa_send", { chatId: state.chatId, text, req });
      result = await answer;
    } catch (e) {
      const waiter = sendWaiters.get(req);
      if (waiter) waiter({ req, ok: false, error: String(e) });
      result = await answer;
    }
    state.sending = false;
    if (!result.ok) {
      state.error = true;
      state.note = "Échec de l’envoi : " + result.error;
      return paint(state);
    }
    state.sent = true;
    const sentTo = "Envoyé à " + (state.contact || "ce contact");
    state.note = sentTo + ".";
    paint(state);
    if (state.itemId != null) await closeRepliedItem(state, sentTo);
  }

  // The item a reply was sent for is closed; the note says so once the store
  // has taken it, and the composer goes a moment later. When the store
  // refuses, the composer stays with the cause until the user closes it.
  async function closeRepliedItem(state, sentTo) {
    try {
      await invoke("wa_item_done", { id: state.itemId, done: true });
    } catch (e) {
      state.error = true;
      state.note = sentTo + ". Suivi non marqué comme fait : " + e;
      return paint(state);
    }
    state.note = sentTo + ", suivi marqué comme fait.";
    paint(state);
    setTimeout(() => {
      drafts.delete(state.key);
      refresh();
    }, timing.sentDrop);
  }

  // Whether a reply was sent for an item the store then refused to close:
  // its composer stays to say so.
  const closeRefused = (state) => state.sent && state.itemId != null && state.error;

  // Once the item is closed after all, by its box or elsewhere, that note is
  // no longer true: the composer goes, and its state, which a redrawing would
  // attach again to the closed item. A composer in any other state stays:
  // what its note says still holds, or the user is still writing.
  function forgetRefusedClose(itemId) {
    const state = drafts.get("i" + itemId);
    if (!state || !closeRefused(state)) return;
    drafts.delete(state.key);
    if (state.el) state.el.remove();
  }

  // ---- Ask chat ----

  const SUGGESTIONS = ["Qui dois-je relancer en priorité ?", "Qu’est-ce que j’ai promis cette semaine ?",
    "Résume les vocaux reçus aujourd’hui", "Quels documents j’attends encore ?",
    "Prépare une relance pour tous ceux qui ne m’ont pas répondu"];

  function showIntro() {
    const intro = el("div", "sv-intro");
    intro.append(el("p", "", "Pose n’importe quelle question sur tes conversations : qui a dit quoi, quand, ce qui " +
      "reste en suspens…"));
    const chips = el("div", "sv-suggestions");
    for (const text of SUGGESTIONS) {
      const chip = button("chip", text);
      chip.addEventListener("click", () => ask(text));
      chips.append(chip);
    }
    intro.append(chips);
    $("sv-log").replaceChildren(intro);
  }

  function addBubble(className) {
    const log = $("sv-log");
    const intro = log.querySelector(".sv-intro");
    if (intro) intro.remove();
    const bubble = el("div", "sv-bubble " + className);
    log.append(bubble);
    log.scrollTop = log.scrollHeight;
    return bubble;
  }

  function pendingText(bubble, text) {
    bubble.replaceChildren(el("span", "sv-pulse"), el("span", "", text));
  }

  async function ask(value) {
    const question = String(value).trim();
    if (!question || waiting) return;
    addBubble("user").textContent = question;
    waiting = addBubble("pending");
    pendingText(waiting, "Haiku réfléchit…");
    $("sv-q").value = "";
    $("sv-send").disabled = true;
    try {
      await invoke("wa_ask", { question });
    } catch (e) {
      finishAnswer("error", String(e));
    }
  }

  function finishAnswer(kind, text) {
    const bubble = waiting;
    if (!bubble) return;
    waiting = null;
    bubble.replaceChildren();
    if (kind === "error") {
      bubble.className = "sv-bubble sv-error";
      bubble.textContent = text;
    } else {
      bubble.className = "sv-bubble answer";
      const answer = parseAnswer(text);
      bubble.append(markdown(answer.text));
      for (const p of answer.proposals) attachComposer(newDraft("c" + randomId(), p.chatId, p.contact, null, p.text), bubble);
    }
    $("sv-send").disabled = false;
    $("sv-q").focus();
    const log = $("sv-log");
    log.scrollTop = log.scrollHeight;
  }

  // ---- Wiring ----

  $("sv-prev").addEventListener("click", () => {
    if (!data) return;
    day = (data.days || []).find((d) => d < data.day) || addDays(data.day, -1);
    refresh();
  });
  $("sv-next").addEventListener("click", () => {
    if (!data) return;
    day = (data.days || []).filter((d) => d > data.day && d <= data.today).pop() || data.today;
    refresh();
  });
  $("sv-today").addEventListener("click", () => {
    day = null;
    refresh();
  });
  $("sv-texts").addEventListener("click", () => invoke("wa_open_texts"));
  $("sv-analyze").addEventListener("click", () => {
    $("sv-analyze").disabled = true;
    invoke("wa_analyze");
    setTimeout(refresh, timing.analyze);
  });
  openMessageLinks($("suivi"));

  $("sv-form").addEventListener("submit", (e) => {
    e.preventDefault();
    ask($("sv-q").value);
  });
  $("sv-q").addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      ask($("sv-q").value);
    }
  });
  $("sv-new").addEventListener("click", () => {
    if (waiting) return;
    invoke("wa_ask_reset");
    showIntro();
    $("sv-q").focus();
  });

  listen("wa-updated", () => postpone());
  listen("wa-progress", (progress) => {
    if (data) {
      data.progress = progress;
      renderProgress();
    }
    postpone();
  });
  listen("wa-sent", (result) => {
    const waiter = result && sendWaiters.get(result.req);
    if (waiter) waiter(result);
  });
  listen("wa-ask", (payload) => {
    const { kind, text } = payload || {};
    if (!waiting) return;
    if (kind === "progress") pendingText(waiting, String(text));
    else finishAnswer(kind === "error" ? "error" : "answer", String(text ?? ""));
  });
  // A refresh asked for while a mouse button is down waits for its release,
  // after the click it makes: the rows under the pointer stay those it was
  // pressed on (the press that closes a due-date editor refreshes). The
  // release counts from a task of its own, since a day read meanwhile may be
  // drawn between the listeners of the release and of the click.
  let presses = 0;
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0) return;
    pressed = true;
    presses++;
  }, true);
  const released = () => {
    if (!pressed) return;
    const press = presses;
    setTimeout(() => {
      if (press !== presses || !pressed) return;  // pressed again since
      pressed = false;
      if (!refreshOnRelease) return;
      refreshOnRelease = false;
      refresh();
    });
  };
  document.addEventListener("mouseup", released, true);
  // A press that becomes a drag, or that the window loses, ends without a
  // mouseup.
  document.addEventListener("dragend", released, true);
  window.addEventListener("blur", released);

  // The rows near the view are built as soon as the pane shows, before the
  // day is read again; then as the body scrolls or changes size.
  window.addEventListener("suivi-shown", () => {
    buildNearView();
    refresh();
  });
  window.addEventListener("suivi-shown", slideStart);
  window.addEventListener("focus", slideStart);
  window.addEventListener("blur", slideStop);
  document.addEventListener("visibilitychange", () => (document.hidden ? slideStop() : slideStart()));
  $("sv-body").addEventListener("scroll", () => buildNearView(), { passive: true });
  new ResizeObserver(() => buildNearView()).observe($("sv-body"));
  setInterval(() => {
    if (document.body.dataset.view === "suivi") refresh();
  }, timing.minute);

  exposeForTests("suivi", { timing, refresh, dueLabel, dueClass, ageText, frenchNumber, longDay, quickDates, personKey,
    personName, groupItems, summarySentences, parseAnswer, markdown, inline });

  showIntro();
  refresh();
})();
