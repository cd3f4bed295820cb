// The summary window: one day's summary, read-only, with day navigation and
// the footer button that acknowledges a pop-up or closes the window. The
// address carries the mode ("matin", "soir", "libre"), the day and the key.
// Texts from the store reach the page only as text nodes.
(function () {
  "use strict";

  const api = window.__QUILMERA__;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);
  const $ = (id) => document.getElementById(id);

  const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];
  const MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
    "octobre", "novembre", "décembre"];

  const params = new URLSearchParams(location.search);
  const mode = params.get("mode") || "libre";
  const key = params.get("key") || "";
  const popup = mode === "matin" || mode === "soir";
  let day = params.get("day") || null;
  let days = [];
  let today = "";

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // "2024-06-01" -> "Samedi 1er juin".
  function headingDay(iso) {
    const [y, m, d] = iso.split("-").map(Number);
    const date = new Date(y, m - 1, d);
    const text = WEEKDAYS[date.getDay()] + " " + (d === 1 ? "1er" : d) + " " + MONTHS[m - 1];
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // Bold, italics, code and message links, as text nodes and the few
  // elements they need; the same rules as the follow-up view.
  const INLINE = /\*\*(.+?)\*\*|\*(.+?)\*|`([^`]+)`|\[([^\]]*)\]\(msg:([^)\s]+)\)/g;
  function inline(value) {
    const text = String(value);
    const out = document.createDocumentFragment();
    let last = 0;
    for (const m of text.matchAll(INLINE)) {
      out.append(text.slice(last, m.index));
      last = m.index + m[0].length;
      if (m[1] !== undefined) out.append(wrap("strong", inline(m[1])));
      else if (m[2] !== undefined) out.append(wrap("em", inline(m[2])));
      else if (m[3] !== undefined) out.append(el("code", "", m[3]));
      else {
        if (m[4].trim() && m[4].trim() !== "↗") out.append(m[4] + " ");
        const link = el("button", "msg-link", "↗");
        link.type = "button";
        link.title = "Ouvrir ce message dans WhatsApp";
        link.dataset.msg = m[5];
        out.append(link);
      }
    }
    out.append(text.slice(last));
    return out;
  }
  function wrap(tag, content, className) {
    const node = el(tag, className);
    node.append(content);
    return node;
  }

  function daySummary(text) {
    try {
      const value = JSON.parse(text);
      if (value && typeof value === "object" && Array.isArray(value.sujets)) return value;
    } catch (e) {
      // plain text of an older summary
    }
    return null;
  }

  function renderSummary(box, text) {
    box.replaceChildren();
    if (!text) {
      box.append(el("p", "rs-empty", "Pas de résumé pour ce jour."));
      return;
    }
    const summary = daySummary(text);
    if (!summary) {
      box.append(wrap("p", inline(text), "sum-lead"));
      return;
    }
    if (summary.essentiel) box.append(wrap("p", inline(String(summary.essentiel)), "sum-lead"));
    const cards = el("div", "sum-subjects");
    for (const subject of summary.sujets) {
      if (!subject || typeof subject !== "object") continue;
      const card = el("div", subject.urgent === true ? "sum-card urgent" : "sum-card");
      if (subject.urgent === true) card.append(el("span", "sum-flag", "À surveiller"));
      card.append(wrap("div", inline(String(subject.titre ?? "")), "sum-title"));
      const points = el("ul", "sum-points");
      for (const point of Array.isArray(subject.points) ? subject.points : [])
        points.append(wrap("li", inline(String(point))));
      card.append(points);
      cards.append(card);
    }
    box.append(cards);
  }

  function render(data) {
    const isToday = day === data.today;
    $("rs-kicker").textContent =
      mode === "matin" ? "☀️ Rappel de la veille" : mode === "soir" && isToday ? "🌙 Résumé de ta journée" : "Résumé WhatsApp";
    $("rs-title").textContent = headingDay(day) + (isToday ? " (aujourd’hui)" : "");
    const field = $("rs-date");
    field.value = day;
    field.max = today;
    const older = days.some((d) => d < day);
    $("rs-prev").disabled = (!days.includes(day) && !older) || day === days[days.length - 1];
    $("rs-next").disabled = day >= today;
    renderSummary($("rs-resume"), data.resume || "");
  }

  // A failed call leaves the page as it was.
  async function load() {
    let data;
    try {
      data = await invoke("wa_dashboard", { day });
    } catch (e) {
      return;
    }
    day = data.day;
    days = Array.isArray(data.days) ? data.days : [];
    today = data.today;
    render(data);
  }

  function go(target) {
    if (!target) return;
    day = target;
    load();
  }

  const acknowledge = () => invoke("wa_popup_ok", { mode, key });

  $("rs-ok").textContent = popup ? "C’est noté ✓" : "Fermer";
  $("rs-note").textContent = popup
    ? "Cette fenêtre reste affichée tant que tu n’as pas validé."
    : "Les résumés sont aussi dans l’onglet Suivi (⌘J).";
  $("rs-ok").addEventListener("click", acknowledge);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && mode === "libre") acknowledge();
  });
  // days is newest first.
  $("rs-prev").addEventListener("click", () => go(days.find((d) => d < day)));
  $("rs-next").addEventListener("click", () => go(days.filter((d) => d > day).pop() || today));
  $("rs-date").addEventListener("change", (e) => go(e.target.value));
  document.addEventListener("click", (e) => {
    const link = e.target.closest(".msg-link");
    if (link) invoke("wa_open_chat", { chatId: "", msgId: link.dataset.msg });
  });

  window.Resume = { headingDay, inline, load };
  load();
})();
