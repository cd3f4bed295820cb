// A day and its summary as the follow-up view and the summary window both
// show them: French day and month names, the inline formatting of texts from
// the store, the structured day summary and its subject cards, and message
// links. Put by the build into both scripts, after parts/page.js.

// ---- French days ----

// Sunday first.
const WEEKDAYS_SHORT = ["dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."];
const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];
const MONTHS_SHORT = ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.",
  "déc."];
const MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre",
  "novembre", "décembre"];

// Calendar days ("%Y-%m-%d", a time part ignored) as day numbers: local
// dates need no time zone to be counted, and no clock change shifts them
// (a local midnight can fall on another day, or not exist).
function dayNumber(iso) {
  const text = String(iso);
  return Date.UTC(+text.slice(0, 4), +text.slice(5, 7) - 1, +text.slice(8, 10)) / 86400000;
}
const weekday = (iso) => (dayNumber(iso) + 4) % 7; // 1970-01-01 was a Thursday
const monthIndex = (iso) => +String(iso).slice(5, 7) - 1;
const dayOfMonth = (iso) => +String(iso).slice(8, 10);
// "lundi 3 juin".
const longDay = (iso) => WEEKDAYS[weekday(iso)] + " " + dayOfMonth(iso) + " " + MONTHS[monthIndex(iso)];

// ---- Texts from the store ----

// Bold, italics, code, and message links as ↗ buttons; the rest as text.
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
      out.append(msgLink(m[5], "Ouvrir ce message dans WhatsApp"));
    }
  }
  out.append(text.slice(last));
  return out;
}
function msgLink(id, title) {
  const link = button("msg-link", "↗", title);
  link.dataset.msg = id;
  return link;
}

// A click on a ↗ button inside `root` opens its message in WhatsApp, and
// only that.
function openMessageLinks(root) {
  root.addEventListener("click", (e) => {
    const link = e.target.closest(".msg-link");
    if (!link) return;
    e.stopPropagation();
    invoke("wa_open_chat", { chatId: "", msgId: link.dataset.msg });
  }, true);
}

// ---- Day summaries ----

// The structured summary of a day, or null for the plain text of older ones.
function parseDaySummary(text) {
  try {
    const value = JSON.parse(text);
    if (value && typeof value === "object" && Array.isArray(value.sujets)) return value;
  } catch (e) {
    // plain text
  }
  return null;
}

// The essentials as a lead paragraph, then a card per subject, the urgent
// ones flagged.
function summaryCards(summary) {
  const out = document.createDocumentFragment();
  if (summary.essentiel) out.append(wrap("p", inline(String(summary.essentiel)), "sum-lead"));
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
  out.append(cards);
  return out;
}
