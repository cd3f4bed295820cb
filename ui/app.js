// The shell page: sidebar, home pane, browser bar, add-service dialog and
// setup overlay; then the terminal tabs (folder picker, xterm.js sessions).
// Everything lives in this closure; the names other scripts and the tests
// reach are exported at the end. Texts from data always go in as text.
(function () {
  "use strict";

  const api = window.__QUILMERA__;
  const invoke = (cmd, args) => api.core.invoke(cmd, args);
  const ignore = () => {};

  // Errors: every uncaught error and unhandled rejection goes to the web log.
  const logLine = (msg) => invoke("js_log", { msg: String(msg) }).catch(ignore);
  window.addEventListener("error", (e) => logLine(e.message + " @" + e.lineno));
  window.addEventListener("unhandledrejection", (e) => logLine(String(e.reason)));
  const rethrow = (error) => setTimeout(() => { throw error; });

  // The bridge catches what an event handler throws; throw it again outside
  // so that it reaches the error handler above. A promise the handler returns
  // is left alone: its rejection is an unhandled one.
  const listen = (name, handler) =>
    api.event.listen(name, (e) => {
      try {
        handler(e.payload);
      } catch (error) {
        rethrow(error);
      }
    });

  const $ = (id) => document.getElementById(id);
  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // ---- State ----

  let services = [];
  let current = "claude";
  const pageUrls = {};
  let SETTINGS = {};
  let GITHUB = "";
  let pickedApp = "";
  let pickedAppName = "";
  let nameTouched = false;

  // Local storage as JSON values; any failure gives the fallback.
  const store = {
    get(key, fallback) {
      try {
        const text = localStorage.getItem(key);
        return text === null ? fallback : JSON.parse(text);
      } catch {
        return fallback;
      }
    },
    set(key, value) {
      try {
        localStorage.setItem(key, JSON.stringify(value));
      } catch {
        // A full or refused storage loses the value; nothing depends on it.
      }
    },
  };

  // ---- Icons ----

  // Line icons on a 24-unit box, drawn in the current text colour.
  const ICONS = {
    home: [["path", { d: "M3.5 11 12 4l8.5 7" }], ["path", { d: "M6 9.5V20h12V9.5" }], ["path", { d: "M10 20v-5.5h4V20" }]],
    claude: [["path", { d: "m5 7 5 5-5 5" }], ["path", { d: "M12.5 17.5h6.5" }]],
    whatsapp: [["path", { d: "M20 11.6a8 8 0 0 1-11.7 7.1L4 20l1.3-4.1A8 8 0 1 1 20 11.6Z" }]],
    agenda: [
      ["rect", { x: 3.5, y: 5, width: 17, height: 15.5, rx: 2.5 }],
      ["path", { d: "M3.5 9.5h17M8 3v4M16 3v4" }],
      ["text", { x: 12, y: 18.2, "text-anchor": "middle" }, "31"],
    ],
    meet: [["rect", { x: 3, y: 6.5, width: 12.5, height: 11, rx: 2.5 }], ["path", { d: "m15.5 10.5 5.5-3.5v10l-5.5-3.5" }]],
    gmail: [["rect", { x: 3, y: 5.5, width: 18, height: 13, rx: 2.5 }], ["path", { d: "m3.5 7 8.5 6.5L20.5 7" }]],
    chrome: [
      ["circle", { cx: 12, cy: 12, r: 9 }],
      ["circle", { cx: 12, cy: 12, r: 3.5 }],
      ["path", { d: "M12 8.5h8.3M8.97 13.75 4.8 6.6M15.03 13.75l-4.15 7.18" }],
    ],
  };
  const PALETTE = ["#d97757", "#6ea8fe", "#7ad19a", "#c58af9", "#e8c56d", "#5fd1d1", "#f26d6d"];
  const SVG = "http://www.w3.org/2000/svg";

  function icon(name) {
    const svg = document.createElementNS(SVG, "svg");
    svg.setAttribute("class", "ico");
    svg.setAttribute("viewBox", "0 0 24 24");
    for (const [tag, attrs, text] of ICONS[name]) {
      const part = document.createElementNS(SVG, tag);
      for (const [key, value] of Object.entries(attrs)) part.setAttribute(key, value);
      if (text) part.textContent = text;
      svg.append(part);
    }
    return svg;
  }

  // Palette colour of a letter icon: sum of the id's UTF-16 code units, modulo 7.
  function letterColor(id) {
    let sum = 0;
    for (let i = 0; i < id.length; i++) sum += id.charCodeAt(i);
    return PALETTE[sum % PALETTE.length];
  }

  function letterIcon(svc) {
    const first = Array.from(String(svc.name || "").trim())[0];
    const letter = el("span", "letter", first ? first.toUpperCase() : "?");
    letter.style.background = letterColor(String(svc.id || ""));
    return letter;
  }

  function faviconOf(svc) {
    try {
      const img = el("img", "favicon");
      img.alt = "";
      img.addEventListener("error", () => img.replaceWith(letterIcon(svc)), { once: true });
      img.src = new URL("/favicon.ico", svc.url).href;
      return img;
    } catch {
      return letterIcon(svc);
    }
  }

  function serviceIcon(svc) {
    if (Object.hasOwn(ICONS, svc.icon)) return icon(svc.icon);
    if (svc.kind === "chrome") return icon("chrome");
    if (svc.kind === "web") return faviconOf(svc);
    return letterIcon(svc);
  }

  // ---- Sidebar and views ----

  const sidebar = $("sidebar");
  const suiviButton = sidebar.querySelector('[data-id="suivi"]');
  const urlbox = $("urlbox");
  let renderRound = 0;

  const isWeb = (svc) => svc.kind === "web";
  const firstWebService = () => services.find(isWeb);

  function show(id) {
    setActiveService(id);
    return invoke("show_service", { id });
  }

  function serviceButton(svc, index) {
    const button = el("button", "svc " + svc.kind);
    button.type = "button";
    button.dataset.id = svc.id;
    button.title = svc.name + (index < 8 ? " (⌘" + (index + 2) + ")" : "");
    button.append(serviceIcon(svc), el("span", "badge"));
    return button;
  }

  async function renderServices() {
    const round = ++renderRound;
    const list = await invoke("get_services");
    if (round !== renderRound) return; // a later render is under way
    services = Array.isArray(list) ? list : [];
    const box = $("services");
    box.replaceChildren();
    const others = [];
    services.forEach((svc, index) => {
      if (isWeb(svc)) box.append(serviceButton(svc, index));
      else others.push(serviceButton(svc, index));
    });
    if (others.length) box.append(el("div", "sep"), ...others);
    suiviButton.hidden = !services.some((svc) => svc.id === "whatsapp");
    setActiveService(current);
    renderHome();
  }

  function setActiveService(id) {
    const svc = services.find((s) => s.id === id);
    if (svc && !isWeb(svc)) return; // Chrome profiles and applications open outside
    current = id;
    document.body.dataset.view = id === "suivi" ? "suivi" : "claude";
    if (id === "suivi") window.dispatchEvent(new Event("suivi-shown"));
    for (const button of sidebar.querySelectorAll("[data-id]")) {
      button.classList.toggle("active", button.dataset.id === id);
      // The list of services scrolls: the chosen one comes into sight.
      if (button.dataset.id === id && button.parentNode.id === "services") button.scrollIntoView({ block: "nearest" });
    }
    const browserMode = Boolean(svc && svc.browser);
    $("browserbar").hidden = !browserMode;
    if (browserMode) urlbox.value = Object.hasOwn(pageUrls, id) ? pageUrls[id] : svc.url;
    if (id === "claude") renderHome();
  }

  function tile(label, iconNode, onClick, className) {
    const button = el("button", "tile" + (className ? " " + className : ""));
    button.type = "button";
    button.append(iconNode, el("span", "tile-name", label));
    button.addEventListener("click", onClick);
    return button;
  }

  function renderHome() {
    $("home-title").textContent = SETTINGS.prenom ? "Bonjour " + SETTINGS.prenom : "Quilmera";
    const grid = $("home-grid");
    grid.replaceChildren();
    if (services.some((svc) => svc.id === "whatsapp"))
      grid.append(tile("Suivi WhatsApp", suiviButton.querySelector("svg").cloneNode(true), () => show("suivi")));
    for (const svc of services) grid.append(tile(svc.name, serviceIcon(svc), () => show(svc.id)));
    const plus = document.createElementNS(SVG, "svg");
    plus.setAttribute("class", "ico");
    plus.setAttribute("viewBox", "0 0 24 24");
    plus.append($("add").querySelector("path").cloneNode());
    grid.append(tile("Ajouter", plus, () => openAddDialog(), "add"));
  }

  sidebar.addEventListener("click", (e) => {
    const button = e.target.closest("button");
    if (!button) return;
    if (button.dataset.id) show(button.dataset.id);
    else if (button.id === "add") {
      setActiveService("claude");
      invoke("show_service", { id: "claude" }).then(() => openAddDialog());
    } else if (button.id === "resumes") invoke("wa_resume_open", { day: null });
  });

  sidebar.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    const button = e.target.closest("[data-id]");
    if (button && button.dataset.id !== "claude") invoke("service_menu", { id: button.dataset.id });
  });

  // ---- Browser bar ----

  for (const button of $("browserbar").querySelectorAll("[data-action]"))
    button.addEventListener("click", () => invoke("browser_nav", { id: current, action: button.dataset.action }));
  $("urlform").addEventListener("submit", (e) => {
    e.preventDefault();
    invoke("browser_nav", { id: current, action: "go", url: urlbox.value });
  });

  // ---- Settings ----

  async function loadSettings() {
    try {
      const answer = await invoke("get_settings");
      SETTINGS = answer && typeof answer === "object" ? answer : {};
    } catch {
      SETTINGS = {};
    }
    GITHUB = typeof SETTINGS.projets === "string" ? SETTINGS.projets : "";
    renderHome();
    for (const search of document.querySelectorAll(".picker .search"))
      search.placeholder = "Rechercher un dossier dans " + basename(GITHUB);
    return SETTINGS;
  }

  $("home-settings").addEventListener("click", () => openSetup(false));

  // ---- Add-service dialog ----

  const modal = $("modal");
  const addform = $("addform");
  const kindOf = () => addform.querySelector('input[name="kind"]:checked').value;

  // The name proposed for a new service of `kind`. An application is named
  // by its file (a bundle's), unless the open panel gave its name (a desktop
  // entry's).
  function proposedName(kind, { url = "", profileName = "", app = "", appName = "" } = {}) {
    if (kind === "web") {
      const text = String(url).trim();
      try {
        return new URL(text.includes("://") ? text : "https://" + text).hostname.replace(/^www\./, "");
      } catch {
        return "";
      }
    }
    if (kind === "chrome") return profileName ? "Chrome – " + profileName : "";
    if (kind === "app") return appName || (app ? basename(app).replace(/\.app$/, "") : "");
    return "";
  }

  function chosenProfileName() {
    const option = $("profile").selectedOptions[0];
    return option ? option.dataset.name : "";
  }

  function proposeName() {
    if (nameTouched) return;
    $("name").value = proposedName(kindOf(),
      { url: $("url").value, profileName: chosenProfileName(), app: pickedApp, appName: pickedAppName });
  }

  function showKindFields() {
    const kind = kindOf();
    for (const block of addform.querySelectorAll("[data-kind]")) block.hidden = block.dataset.kind !== kind;
  }

  async function openAddDialog() {
    addform.reset();
    pickedApp = "";
    pickedAppName = "";
    nameTouched = false;
    $("pickapp").textContent = "Choisir dans Applications…";
    const rows = await invoke("list_chrome_profiles").catch((error) => {
      logLine(error);
      return [];
    });
    const select = $("profile");
    select.replaceChildren();
    for (const [dir, name, user] of Array.isArray(rows) ? rows : []) {
      const option = el("option", "", user ? name + " — " + user : name);
      option.value = dir;
      option.dataset.name = name;
      select.append(option);
    }
    showKindFields();
    $("adderror").textContent = "";
    proposeName();
    modal.hidden = false;
    $("url").focus();
  }

  const closeAddDialog = () => { modal.hidden = true; };

  for (const radio of addform.querySelectorAll('input[name="kind"]'))
    radio.addEventListener("change", () => {
      showKindFields();
      $("adderror").textContent = "";
      proposeName();
    });
  $("name").addEventListener("input", () => { nameTouched = $("name").value !== ""; });
  $("url").addEventListener("input", proposeName);
  $("profile").addEventListener("change", proposeName);

  // The panel answers a path, or {path, name} where the platform's
  // applications are desktop entries, whose file is not named after them.
  $("pickapp").addEventListener("click", async () => {
    const picked = await api.dialog.open({
      defaultPath: "/Applications",
      filters: [{ name: "Applications", extensions: ["app"] }],
      title: "Choisir une application",
    });
    const path = typeof picked === "string" ? picked : picked && typeof picked.path === "string" ? picked.path : "";
    if (!path) return;
    pickedApp = path;
    pickedAppName = picked && typeof picked.name === "string" ? picked.name.trim() : "";
    $("pickapp").textContent = pickedAppName || basename(path);
    proposeName();
  });

  addform.addEventListener("submit", async (e) => {
    e.preventDefault();
    const kind = kindOf();
    const svc = {
      kind,
      name: $("name").value,
      url: kind === "web" ? $("url").value : "",
      browser: kind === "web" && $("browser").checked,
      profile: kind === "chrome" ? $("profile").value : "",
      profile_name: kind === "chrome" ? chosenProfileName() || "" : "",
      app: kind === "app" ? pickedApp : "",
    };
    let added;
    try {
      added = await invoke("add_service", { svc });
    } catch (error) {
      $("adderror").textContent = String(error);
      return;
    }
    closeAddDialog();
    await renderServices();
    if (added && isWeb(added)) show(added.id);
  });

  $("cancel").addEventListener("click", closeAddDialog);
  modal.addEventListener("mousedown", (e) => {
    if (e.target === modal) closeAddDialog();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && !modal.hidden) closeAddDialog();
  });

  // ---- Setup overlay ----

  const SETUP_SERVICES = [
    ["whatsapp", "WhatsApp", "Ton compte WhatsApp (Business ou perso), avec le Suivi WhatsApp"],
    ["gmail", "Gmail", "Ta boîte Google"],
    ["agenda", "Google Agenda", "Ton agenda Google"],
    ["meet", "Google Meet", "Les visios s’ouvrent dans Quilmera"],
  ];
  const ASSISTANT_INSTALL = "npm install -g @anthropic-ai/claude-code";
  const setup = $("setup");
  const chromeSelect = $("chrome");
  const usechrome = $("usechrome");
  let chromeListing = false;

  const textOf = (value) => (typeof value === "string" ? value : "");

  function warningLine(...parts) {
    const line = el("p");
    for (const part of parts) line.append(typeof part === "string" ? part : el("code", "", part.code));
    return line;
  }

  function resetChromeChoice() {
    const none = el("option", "", "Aucun");
    none.value = "";
    chromeSelect.replaceChildren(none);
  }

  async function openSetup(firstRun) {
    await loadSettings();
    const list = await invoke("get_services");
    const existing = new Set((Array.isArray(list) ? list : []).map((svc) => svc.id));

    $("prenom").value = SETTINGS.prenom || "";
    $("setup-title").textContent = firstRun ? "Bienvenue dans Quilmera" : "Réglages";
    $("setup-intro").hidden = !firstRun;

    const boxes = $("setup-services");
    boxes.replaceChildren();
    for (const [id, name, hint] of SETUP_SERVICES) {
      const has = existing.has(id);
      const box = el("input");
      box.type = "checkbox";
      box.value = id;
      box.checked = firstRun || has;
      box.disabled = has;
      const text = el("span", "", name);
      text.append(el("small", "", has ? "déjà ajouté" : hint));
      const row = el("label", "check");
      row.append(box, text);
      boxes.append(row);
    }

    resetChromeChoice();
    chromeSelect.disabled = usechrome.disabled = existing.has("chrome");
    usechrome.checked = false;
    $("chrome-field").hidden = true;

    const warnings = $("setup-warnings");
    warnings.replaceChildren();
    if (SETTINGS.claude === false)
      warnings.append(warningLine(
        "Pour les résumés, les tâches et l’assistant du Suivi WhatsApp, il faut Claude sur ce Mac (abonnement Claude). Installe-le avec ",
        { code: ASSISTANT_INSTALL }, " puis lance ", { code: "claude" },
        " une fois dans le Terminal pour te connecter. Le reste de Quilmera marche sans."));
    if (SETTINGS.whisper === false)
      warnings.append(warningLine("La transcription des vocaux n’est pas installée (facultatif) : ",
        { code: "brew install whisper-cpp ffmpeg" }, "."));
    warnings.hidden = warnings.childElementCount === 0;

    $("setup-error").textContent = "";
    $("setup-cancel").hidden = firstRun;
    setup.hidden = false;
    $("prenom").focus();
  }

  usechrome.addEventListener("change", async () => {
    if (!usechrome.checked) {
      $("chrome-field").hidden = true;
      chromeSelect.value = "";
      return;
    }
    $("chrome-field").hidden = false;
    if (chromeSelect.options.length !== 1 || chromeListing) return;
    chromeListing = true;
    const rows = await invoke("list_chrome_profiles").catch(() => []);
    chromeListing = false;
    if (chromeSelect.options.length !== 1) return;
    let added = 0;
    for (const [dir, name, user] of Array.isArray(rows) ? rows : []) {
      const option = el("option", "", user ? name + " (" + user + ")" : name);
      option.value = dir;
      option.dataset.name = name;
      chromeSelect.append(option);
      added++;
    }
    chromeSelect.options[0].textContent = added
      ? "Aucun"
      : "Aucun profil trouvé (autorise Quilmera si macOS le demande, puis recoche)";
  });

  // "+ Ajouter un autre site…" submits too, and asks for the add dialog next.
  // It is not a submit button, so that Enter in a field never means it.
  let addAfterSetup = false;
  $("setup-more").addEventListener("click", () => {
    addAfterSetup = true;
    $("setupform").requestSubmit();
  });

  $("setupform").addEventListener("submit", async (e) => {
    e.preventDefault();
    const addWanted = addAfterSetup; // forgotten whatever the outcome
    addAfterSetup = false;
    $("setup-error").textContent = "";
    const ids = Array.from($("setup-services").querySelectorAll("input:checked:not(:disabled)"), (box) => box.value);
    const option = chromeSelect.selectedOptions[0];
    const chrome = !chromeSelect.disabled && chromeSelect.value
      ? { profile: chromeSelect.value, profile_name: option.dataset.name, name: "Chrome – " + option.dataset.name }
      : null;
    try {
      // The form has no fields for the projects folder and the network
      // share: what the settings hold goes back unchanged.
      await invoke("save_setup", {
        prenom: $("prenom").value, projets: textOf(SETTINGS.projets), partage: textOf(SETTINGS.partage),
        services: ids, chrome,
      });
    } catch (error) {
      $("setup-error").textContent = String(error);
      return;
    }
    setup.hidden = true;
    await loadSettings();
    await renderServices();
    if (addWanted) {
      show("claude");
      openAddDialog();
    } else {
      const first = firstWebService();
      if (first) show(first.id);
    }
  });

  $("setup-cancel").addEventListener("click", () => { setup.hidden = true; });

  // ---- Events ----

  listen("page-url", ([id, url]) => {
    pageUrls[id] = url;
    if (id === current && document.activeElement !== urlbox) urlbox.value = url;
  });
  listen("services-changed", () => renderServices());
  listen("active", (id) => setActiveService(id));
  listen("badge", ([id, count]) => {
    for (const button of sidebar.querySelectorAll("[data-id]")) {
      if (button.dataset.id !== id) continue;
      const badge = button.querySelector(".badge");
      if (!badge) continue;
      badge.textContent = count > 99 ? "99+" : String(count);
      badge.classList.toggle("on", count > 0);
    }
  });
  listen("add-service", () => openAddDialog());
  listen("open-setup", () => openSetup(false));

  // ---- Terminal tabs ----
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

  // ---- Start ----

  sidebar.querySelector('[data-id="claude"]').append(icon("home"));
  const firstRun = loadSettings().then((settings) => settings.configure === false);
  firstRun.then((first) => {
    if (first) openSetup(true);
  });
  // A first run stays on the home view: a service's web view would cover
  // the setup overlay. Its first web service shows once the form is sent.
  Promise.all([renderServices(), firstRun]).then(([, first]) => {
    const service = firstWebService();
    if (service && !first) show(service.id);
  });

  // What the follow-up view and the tests reach.
  const exported = {
    renderServices, setActiveService, openAddDialog, openSetup, loadSettings,
    letterColor, proposedName, quotePaths, basename, store,
    createTab, activate_, focusActive, closeTab, renderTab, buildPicker, startTerm, setFontSize, saveSession, pushRecent,
    ICONS, PALETTE, SETUP_SERVICES,
  };
  for (const [name, value] of Object.entries(exported))
    Object.defineProperty(window, name, { value, configurable: true, writable: true });
  const live = {
    services: () => services, current: () => current, pageUrls: () => pageUrls,
    SETTINGS: () => SETTINGS, GITHUB: () => GITHUB, tabs: () => tabs, activeTab: () => activeTab,
  };
  for (const [name, get] of Object.entries(live)) Object.defineProperty(window, name, { get, configurable: true });
})();
