// The terminal tabs of the shell page: a folder picker per new tab, then an
// xterm.js terminal on a core terminal session in the chosen folder. The
// build puts this file into app.js, inside its closure, where it shares the
// page's helpers (parts/page.js), its local storage (`store`), its settings
// (`SETTINGS`, `GITHUB`, `loadSettings`) and the view it shows (`current`).
//
// The page has no "tabs" and "panes" containers and nothing creates a tab;
// the logic below is complete for when they exist. The font-size gestures
// and the file drop are live.

const tabs = [];
let activeTab = null;
let nextTabId = 1;

const THEME = {
  background: "#1e1e1e", foreground: "#cccccc", cursor: "#cccccc", cursorAccent: "#1e1e1e",
  selectionBackground: "#264f78", selectionForeground: "#ffffff",
  black: "#000000", red: "#cd3131", green: "#0dbc79", yellow: "#e5e510",
  blue: "#2472c8", magenta: "#bc3fbc", cyan: "#11a8cd", white: "#e5e5e5",
  brightBlack: "#666666", brightRed: "#f14c4c", brightGreen: "#23d18b", brightYellow: "#f5f543",
  brightBlue: "#3b8eea", brightMagenta: "#d670d6", brightCyan: "#29b8db", brightWhite: "#ffffff",
};

// A path without trailing slashes, cut after its last slash.
function basename(path) {
  const trimmed = String(path).replace(/\/+$/, "");
  return trimmed.slice(trimmed.lastIndexOf("/") + 1) || String(path);
}

function fontSize() {
  const size = Number(store.get("fontSize", 13));
  return Number.isFinite(size) ? Math.min(28, Math.max(10, size)) : 13;
}

function saveSession() {
  store.set("session", tabs.filter((t) => t.cwd).map((t) => t.cwd));
}

function pushRecent(path) {
  const recents = store.get("recents", []);
  const rest = Array.isArray(recents) ? recents.filter((p) => p !== path) : [];
  store.set("recents", [path, ...rest].slice(0, 8));
}

function fitTerm(tab) {
  try {
    tab.fit.fit();
  } catch {
    // A hidden host has no size to fit to.
  }
}

function createTab(cwd = null, activate = true) {
  const tab = { id: nextTabId++, cwd, term: null, fit: null, tabEl: null, pane: null, observer: null };
  const tabEl = el("div", "tab");
  const close = el("button", "close", "×");
  close.type = "button";
  close.title = "Fermer (⌘W)";
  tabEl.append(el("span", "dot"), el("span", "label"), close);
  tabEl.addEventListener("mousedown", (e) => {
    if (e.button === 1) {
      e.preventDefault();
      closeTab(tab);
    } else if (!close.contains(e.target)) activate_(tab);
  });
  close.addEventListener("click", () => closeTab(tab));
  tab.tabEl = tabEl;
  tab.pane = el("div", "pane");
  $("tabs").append(tabEl);
  $("panes").append(tab.pane);
  tabs.push(tab);
  if (!cwd) buildPicker(tab);
  renderTab(tab);
  if (activate) activate_(tab);
  return tab;
}

function renderTab(tab) {
  tab.tabEl.classList.toggle("live", Boolean(tab.term));
  tab.tabEl.querySelector(".label").textContent = tab.cwd ? basename(tab.cwd) : "Nouvel onglet";
  tab.tabEl.title = tab.cwd || "";
}

function activate_(tab) {
  activeTab = tab;
  for (const t of tabs) {
    t.tabEl.classList.toggle("active", t === tab);
    t.pane.classList.toggle("active", t === tab);
  }
  tab.tabEl.scrollIntoView({ block: "nearest", inline: "nearest" });
  if (tab.cwd && !tab.term) startTerm(tab);
  focusActive();
}

function focusActive() {
  requestAnimationFrame(() => {
    const tab = activeTab;
    if (!tab || !tabs.includes(tab)) return;
    if (tab.term) {
      fitTerm(tab);
      tab.term.focus();
    } else {
      const search = tab.pane.querySelector(".search");
      if (search) search.focus();
    }
  });
}

function closeTab(tab) {
  const at = tabs.indexOf(tab);
  if (at < 0) return;
  if (tab.term) {
    invoke("pty_kill", { id: tab.id }).catch(ignore);
    tab.term.dispose();
    if (tab.observer) tab.observer.disconnect();
  }
  tabs.splice(at, 1);
  tab.tabEl.remove();
  tab.pane.remove();
  saveSession();
  if (tabs.length === 0) createTab();
  else if (tab === activeTab) activate_(tabs[Math.min(at, tabs.length - 1)]);
}

async function buildPicker(tab) {
  if (!GITHUB) await loadSettings();
  tab.pane.replaceChildren($("picker-tpl").content.cloneNode(true));
  const search = tab.pane.querySelector(".search");
  const list = tab.pane.querySelector(".list");
  if (tab === activeTab) focusActive();

  let folders = [];
  let failure = null;
  try {
    const names = await invoke("list_folders");
    folders = Array.isArray(names) ? names : [];
  } catch (error) {
    failure = String(error);
  }
  const base = GITHUB;
  let selected = 0;
  let items = [];

  function choose(path) {
    tab.cwd = path;
    pushRecent(path);
    tab.pane.replaceChildren();
    renderTab(tab);
    saveSession();
    startTerm(tab);
  }

  function message(...parts) {
    const box = el("div", "msg");
    box.append(...parts);
    list.replaceChildren(box);
  }

  function itemButton(path, index) {
    const button = el("button", "item" + (index === selected ? " sel" : ""));
    button.type = "button";
    button.append(el("span", "", basename(path)));
    if (!(base && path.startsWith(base + "/"))) {
      const parent = path.replace(/\/+$/, "");
      button.append(el("small", "", parent.slice(0, parent.lastIndexOf("/")) || "/"));
    }
    button.addEventListener("click", () => choose(path));
    return button;
  }

  function draw() {
    const query = search.value.trim().toLowerCase();
    const matches = (path) => !query || basename(path).toLowerCase().includes(query);
    const stored = store.get("recents", []);
    const recents = (Array.isArray(stored) ? stored : []).filter((p) => typeof p === "string" && matches(p));
    const projects = folders.map((name) => base + "/" + name).filter((p) => matches(p) && !recents.includes(p));
    items = [...recents, ...projects];
    selected = Math.max(0, Math.min(selected, items.length - 1));

    if (failure !== null && recents.length === 0) {
      if (SETTINGS.partage) {
        const mount = el("button", "", "Connecter le partage réseau");
        mount.type = "button";
        mount.addEventListener("click", () => {
          invoke("mount_nas");
          setTimeout(() => buildPicker(tab), 3000);
        });
        message(el("p", "", "Le dossier de projets n’est pas accessible."), mount, el("p", "", "puis rouvre un onglet."));
      } else {
        message(el("p", "", "Le dossier de projets est introuvable. Choisis « Autre dossier… » ou change-le dans Réglages (⌘,)."));
      }
      return;
    }
    if (items.length === 0) {
      message(el("p", "", "Aucun dossier ne correspond."));
      return;
    }
    list.replaceChildren();
    let index = 0;
    for (const [heading, group] of [["Récents", recents], [basename(base) || "Projets", projects]]) {
      if (group.length === 0) continue;
      list.append(el("div", "group", heading));
      for (const path of group) list.append(itemButton(path, index++));
    }
    const chosen = list.querySelector(".sel");
    if (chosen) chosen.scrollIntoView({ block: "nearest" });
  }

  search.addEventListener("input", () => {
    selected = 0;
    draw();
  });
  search.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      selected = Math.max(0, Math.min(selected + (e.key === "ArrowDown" ? 1 : -1), items.length - 1));
      draw();
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (items[selected]) choose(items[selected]);
    } else if (e.key === "Escape") {
      if (tabs.length > 1) closeTab(tab);
    }
  });
  tab.pane.querySelector(".other").addEventListener("click", async () => {
    const options = { directory: true, title: "Dossier pour Claude Code" };
    if (failure === null) options.defaultPath = base;
    const path = await api.dialog.open(options);
    if (typeof path === "string") choose(path);
  });
  draw();
}

function startTerm(tab) {
  const host = el("div", "term");
  tab.pane.append(host);
  const term = new Terminal({
    fontFamily: '"Maple Mono", "SF Mono", Menlo, monospace',
    fontSize: fontSize(),
    lineHeight: 1,
    fontWeight: 500,
    fontWeightBold: 700,
    cursorBlink: true,
    scrollback: 10000,
    allowProposedApi: true,
    theme: THEME,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(host);
  try {
    const webgl = new WebglAddon.WebglAddon();
    webgl.onContextLoss(() => webgl.dispose());
    term.loadAddon(webgl);
  } catch {
    // No WebGL: the default renderer stays.
  }
  tab.term = term;
  tab.fit = fit;
  renderTab(tab);
  fitTerm(tab);

  term.attachCustomKeyEventHandler((e) => {
    if (e.key !== "Enter" || !e.shiftKey) return true;
    if (e.type === "keydown") invoke("pty_write", { id: tab.id, data: "\x1b\r" }).catch(ignore);
    return false;
  });
  const channel = new api.core.Channel((data) => term.write(data));
  term.onData((data) => invoke("pty_write", { id: tab.id, data }).catch(ignore));
  term.onResize(({ cols, rows }) => invoke("pty_resize", { id: tab.id, cols, rows }).catch(ignore));
  tab.observer = new ResizeObserver(() => {
    if (tab.pane.classList.contains("active")) fitTerm(tab);
  });
  tab.observer.observe(host);

  invoke("pty_spawn", { id: tab.id, cwd: tab.cwd, cols: term.cols, rows: term.rows, onData: channel }).catch((error) =>
    term.write("\x1b[31mImpossible d’ouvrir " + tab.cwd + " : " + error + "\x1b[0m\r\n"));
  if (tab === activeTab) term.focus();
}

function setFontSize(size) {
  const clamped = Math.min(28, Math.max(10, Number(size)));
  if (!Number.isFinite(clamped)) return;
  store.set("fontSize", clamped);
  for (const tab of tabs) if (tab.term) tab.term.options.fontSize = clamped;
  if (activeTab && activeTab.term) fitTerm(activeTab);
}

listen("zoom", (how) => setFontSize(how === "in" ? fontSize() + 1 : how === "out" ? fontSize() - 1 : 13));

// Pinch: the page's own zoom is replaced by the terminal font size.
let pinchFrom = null;
document.addEventListener("gesturestart", (e) => {
  e.preventDefault();
  pinchFrom = fontSize();
});
document.addEventListener("gesturechange", (e) => {
  e.preventDefault();
  if (pinchFrom === null) return;
  const size = Math.round(pinchFrom * e.scale);
  if (size !== fontSize()) setFontSize(size);
});
document.addEventListener("gestureend", (e) => {
  e.preventDefault();
  pinchFrom = null;
});

// Control + wheel: one step per 4 units of scrolling.
let wheelSum = 0;
window.addEventListener("wheel", (e) => {
  if (!e.ctrlKey) return;
  e.preventDefault();
  wheelSum -= e.deltaY;
  if (Math.abs(wheelSum) >= 4) {
    setFontSize(fontSize() + Math.sign(wheelSum));
    wheelSum = 0;
  }
}, { passive: false });

listen("tab", (what) => {
  if (what === "new") createTab();
  else if (what === "close") {
    if (activeTab) closeTab(activeTab);
  } else if ((what === "next" || what === "prev") && tabs.length) {
    const at = tabs.indexOf(activeTab);
    activate_(tabs[(at + (what === "next" ? 1 : -1) + tabs.length) % tabs.length]);
  }
});

// Dropped paths typed into the terminal, each single-quoted for the shell.
function quotePaths(paths) {
  return paths.map((path) => "'" + String(path).replaceAll("'", "'\\''") + "'").join(" ") + " ";
}

listen("file-drop", (payload) => {
  const paths = Array.isArray(payload) ? payload : payload && payload.paths;
  if (current !== "claude" || !activeTab || !activeTab.term || !Array.isArray(paths) || paths.length === 0) return;
  invoke("pty_write", { id: activeTab.id, data: quotePaths(paths) }).catch(ignore);
  activeTab.term.focus();
});
