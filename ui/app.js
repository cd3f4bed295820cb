// The shell page: sidebar, home pane, browser bar, add-service dialog and
// setup overlay; the build puts the terminal tabs (parts/terminal_tabs.js)
// into this closure too. What the tests reach is exposed at the end. Texts
// from data always go in as text.
(function () {
  "use strict";

  // @include parts/page.js
  reportErrors();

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

  // @include parts/terminal_tabs.js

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

  exposeForTests("shell", {
    renderServices, setActiveService, openAddDialog, openSetup, loadSettings,
    letterColor, proposedName, quotePaths, basename, store,
    createTab, activate_, focusActive, closeTab, renderTab, buildPicker, startTerm, setFontSize, saveSession, pushRecent,
    ICONS, PALETTE, SETUP_SERVICES,
  }, {
    services: () => services, current: () => current, pageUrls: () => pageUrls,
    SETTINGS: () => SETTINGS, GITHUB: () => GITHUB, tabs: () => tabs, activeTab: () => activeTab,
  });
})();
