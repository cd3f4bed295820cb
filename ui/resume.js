// The summary window: one day's summary, read-only, with day navigation and
// the footer button that acknowledges a pop-up or closes the window. The
// address carries the mode ("matin", "soir", "libre"), the day and the key.
// Texts from the store reach the page only as text nodes.
(function () {
  "use strict";

  // @include parts/page.js
  // @include parts/day_summary.js
  // No reportErrors(): the summary window may not call js_log, so its errors
  // stay in the engine's console.

  const params = new URLSearchParams(location.search);
  const mode = params.get("mode") || "libre";
  const key = params.get("key") || "";
  const popup = mode === "matin" || mode === "soir";
  let day = params.get("day") || null;
  let days = [];
  let today = "";

  // "2024-06-01" -> "Samedi 1er juin".
  function headingDay(iso) {
    const d = dayOfMonth(iso);
    const text = WEEKDAYS[weekday(iso)] + " " + (d === 1 ? "1er" : d) + " " + MONTHS[monthIndex(iso)];
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  function renderSummary(box, text) {
    box.replaceChildren();
    if (!text) {
      box.append(el("p", "rs-empty", "Pas de résumé pour ce jour."));
      return;
    }
    const summary = parseDaySummary(text);
    box.append(summary ? summaryCards(summary) : wrap("p", inline(text), "sum-lead"));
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
  openMessageLinks(document);

  exposeForTests("resume", { headingDay, inline, load });
  load();
})();
