// The Web Browser studio: a strip of tabs, the navigation buttons and the
// address bar. Each tab's page is a real browser view of the program's that
// it lays over this studio's content area: the page reports that area
// ("webTabShow") whenever it moves, changes size or shows another tab, and
// takes the view away ("webTabHide") while the studio is hidden, the tab has
// no address, or a menu or dialog of the page would be covered by it.
(function () {
  "use strict";
  const { el } = Hub;

  const tabs = [];          // {id, url, title, loading, error}, in the program's order
  let currentId = 0;
  let blocked = false;
  let shownArea = "";       // the last "webTabShow" sent, "hidden" after a hide
  let started = false;      // the program has answered the page's start
  let frame = 0;
  const ui = {};

  const quickLinks = [
    ["Velmor", "https://www.torka.app/velmor/"],
    ["Wikipedia", "https://en.wikipedia.org/"],
    ["YouTube", "https://www.youtube.com/"],
    ["Freesound", "https://freesound.org/"],
    ["SoundCloud", "https://soundcloud.com/"],
    ["Bandcamp", "https://bandcamp.com/"],
  ];
  const searchAddress = "https://duckduckgo.com/?q=";

  function current() { return tabs.find((t) => t.id === currentId) || null; }

  // What a tab is called: its page's title, else its address, else "New Tab".
  function tabName(tab) {
    const title = String(tab.title || "").trim();
    if (title) return title;
    const url = String(tab.url || "").trim();
    return url ? url.replace(/^https?:\/\//i, "").replace(/\/$/, "") : "New Tab";
  }

  // What the address bar's text becomes: an address as it stands, a bare
  // host name with "https://", anything else a search.
  function addressOf(text) {
    const typed = String(text || "").trim();
    if (!typed) return "";
    if (/^https?:\/\//i.test(typed)) return typed;
    if (/^(about|file|data|javascript):/i.test(typed)) return searchAddress + encodeURIComponent(typed);
    if (!/\s/.test(typed) && /^(localhost|[^\s/.]+(\.[^\s/.]+)+)(:\d+)?(\/.*)?$/i.test(typed)) return "https://" + typed;
    return searchAddress + encodeURIComponent(typed);
  }

  function studioShown() {
    return !!ui.root && !ui.root.hidden && document.documentElement.dataset.studio === "web";
  }

  // Something of the page that the native view would cover.
  function covered() {
    const layers = ["dialogs", "menu-layer"].map((id) => document.getElementById(id));
    if (layers.some((layer) => layer && layer.childElementCount > 0)) return true;
    const start = document.getElementById("start-page");
    const busy = document.getElementById("busy-cover");
    return (start && !start.hidden) || (busy && !busy.hidden);
  }

  // The content area's rectangle in the page's CSS pixels, or null.
  function area() {
    if (!ui.content) return null;
    const r = ui.content.getBoundingClientRect();
    const box = { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
    return box.width > 0 && box.height > 0 ? box : null;
  }

  // Sends what the native view should do now, only when that changed.
  function place() {
    frame = 0;
    if (!started) return;
    const tab = current();
    const box = area();
    const show = tab && tab.url && !blocked && studioShown() && !covered() && box;
    if (!show) {
      if (shownArea !== "hidden") { shownArea = "hidden"; Hub.send("webTabHide", {}); }
      return;
    }
    const payload = { id: tab.id, x: box.x, y: box.y, width: box.width, height: box.height };
    const key = JSON.stringify(payload);
    if (key === shownArea) return;
    shownArea = key;
    Hub.send("webTabShow", payload);
  }

  function placeSoon() {
    if (!frame) frame = requestAnimationFrame(place);
  }

  function drawTabs() {
    if (!ui.strip) return;
    ui.strip.replaceChildren(...tabs.map((tab) => {
      const name = tabName(tab);
      const close = el("button", { class: "web-tab-close", text: "×", "aria-label": "Close " + name, title: "Close the tab" });
      close.addEventListener("click", (e) => { e.stopPropagation(); closeTab(tab.id); });
      const item = el("div", {
        class: "web-tab" + (tab.id === currentId ? " current" : "") + (tab.loading ? " loading" : "") + (tab.error ? " failed" : ""),
        role: "tab",
        "aria-selected": String(tab.id === currentId),
        title: String(tab.url || name),
        dataset: { id: String(tab.id) },
      }, el("span", { class: "web-tab-name", text: name }), close);
      item.addEventListener("click", () => select(tab.id));
      item.addEventListener("auxclick", (e) => { if (e.button === 1) closeTab(tab.id); });
      return item;
    }), ui.newTab);
  }

  function drawCurrent() {
    if (!ui.root) return;
    const tab = current();
    if (document.activeElement !== ui.address) ui.address.value = tab ? String(tab.url || "") : "";
    ui.address.disabled = !tab || blocked;
    ui.back.disabled = ui.forward.disabled = !tab || !tab.url || blocked;
    ui.reload.disabled = !tab || !tab.url || blocked;
    const loading = !!(tab && tab.loading);
    ui.reload.textContent = loading ? "✕" : "↻";
    ui.reload.setAttribute("aria-label", loading ? "Stop" : "Reload");
    ui.reload.title = loading ? "Stop loading" : "Reload the page";
    ui.status.textContent = tab && tab.error ? String(tab.error) : loading ? "Loading…" : "";
    ui.status.classList.toggle("error", !!(tab && tab.error));
    ui.blocked.hidden = !blocked;
    ui.links.hidden = blocked || !tab || !!tab.url;
    ui.empty.hidden = blocked || !!tab;
  }

  function draw() { drawTabs(); drawCurrent(); placeSoon(); }

  function select(id) {
    if (!tabs.some((t) => t.id === id)) return;
    currentId = id;
    draw();
  }

  function closeTab(id) {
    if (tabs.some((t) => t.id === id)) Hub.send("webTabClose", { id });
  }

  function navigate(text) {
    const tab = current();
    const url = addressOf(text);
    if (!tab || !url || blocked) return;
    tab.url = url;
    tab.loading = true;
    tab.error = "";
    Hub.send("webTabNavigate", { id: tab.id, url });
    ui.address.value = url;
    ui.address.blur();
    draw();
  }

  function command(name) {
    const tab = current();
    if (!tab || !tab.url || blocked) return;
    Hub.send("webTabCommand", { id: tab.id, command: name });
  }

  function build() {
    const main = document.getElementById("hub-main");
    if (!main) return null;
    const button = (cls, text, label, run) => {
      const b = el("button", { class: "web-button " + cls, text, "aria-label": label, title: label });
      b.addEventListener("click", run);
      return b;
    };
    ui.newTab = button("web-new-tab", "+", "New tab", () => Hub.run("webNewTab"));
    ui.strip = el("div", { class: "web-tabs", role: "tablist", "aria-label": "Web tabs" }, ui.newTab);
    ui.back = button("web-back", "←", "Back", () => command("back"));
    ui.forward = button("web-forward", "→", "Forward", () => command("forward"));
    ui.reload = button("web-reload", "↻", "Reload", () => {
      const tab = current();
      command(tab && tab.loading ? "stop" : "reload");
    });
    ui.address = el("input", { class: "web-address", type: "text", spellcheck: "false", "aria-label": "Address", placeholder: "Type an address or search" });
    ui.address.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { e.preventDefault(); navigate(ui.address.value); }
      else if (e.key === "Escape") { const tab = current(); ui.address.value = tab ? String(tab.url || "") : ""; ui.address.blur(); }
    });
    ui.status = el("span", { class: "web-status", role: "status" });
    ui.links = el("div", { class: "web-links", hidden: true },
      el("h2", { text: "Open a page" }),
      el("div", { class: "web-link-grid" }, quickLinks.map(([name, url]) => {
        const b = el("button", { class: "web-link", dataset: { url } }, el("span", { class: "web-link-name", text: name }), el("span", { class: "web-link-url", text: url.replace(/^https:\/\//, "") }));
        b.addEventListener("click", () => navigate(url));
        return b;
      })));
    ui.blocked = el("div", { class: "web-blocked", hidden: true },
      el("p", { text: "The internet is blocked in Settings: the web tabs show nothing until it is allowed again." }));
    ui.empty = el("div", { class: "web-empty" },
      el("p", { text: "No tabs are open." }),
      button("web-open-first primary", "New Tab", "New tab", () => Hub.run("webNewTab")));
    ui.content = el("div", { class: "web-content" }, ui.links, ui.blocked, ui.empty);
    ui.root = el("section", { id: "web-studio", class: "studio web-studio", dataset: { studio: "web" }, hidden: true },
      el("div", { class: "web-head" }, ui.strip,
        el("div", { class: "web-toolbar" }, ui.back, ui.forward, ui.reload, ui.address, ui.status)),
      ui.content);
    main.append(ui.root);
    if (typeof ResizeObserver === "function") new ResizeObserver(placeSoon).observe(ui.content);
    window.addEventListener("resize", placeSoon);
    const watch = new MutationObserver(placeSoon);
    for (const id of ["dialogs", "menu-layer"]) {
      const layer = document.getElementById(id);
      if (layer) watch.observe(layer, { childList: true });
    }
    for (const id of ["start-page", "busy-cover"]) {
      const layer = document.getElementById(id);
      if (layer) watch.observe(layer, { attributes: true, attributeFilter: ["hidden"] });
    }
    drawCurrent();
    return ui.root;
  }

  function tabOf(data) {
    return {
      id: Number(data.id) || 0,
      url: String(data.url || ""),
      title: String(data.title || ""),
      loading: !!data.loading,
      error: String(data.error || ""),
    };
  }

  Hub.on("webTabOpened", (data) => {
    if (!data || !(Number(data.id) > 0)) return;
    const tab = tabOf(data);
    const at = tabs.findIndex((t) => t.id === tab.id);
    if (at >= 0) tabs[at] = tab; else tabs.push(tab);
    if (data.activate !== false) {
      currentId = tab.id;
      if (Hub.studios) Hub.studios.show("web");
    }
    draw();
    if (data.activate !== false && !tab.url && ui.address && !blocked) ui.address.focus();
  });

  Hub.on("webTabState", (data) => {
    const tab = data && tabs.find((t) => t.id === Number(data.id));
    if (!tab) return;
    Object.assign(tab, tabOf(data));
    draw();
  });

  Hub.on("webTabClosed", (data) => {
    const at = data ? tabs.findIndex((t) => t.id === Number(data.id)) : -1;
    if (at < 0) return;
    tabs.splice(at, 1);
    if (currentId === Number(data.id)) {
      const next = tabs[Math.min(at, tabs.length - 1)];
      currentId = next ? next.id : 0;
    }
    draw();
  });

  Hub.on("webTabsRestore", (data) => {
    const list = data && Array.isArray(data.tabs) ? data.tabs : [];
    tabs.splice(0, tabs.length, ...list.filter((t) => t && Number(t.id) > 0).map(tabOf));
    if (!current()) currentId = tabs.length ? tabs[0].id : 0;
    draw();
  });

  Hub.on("internetBlocked", (state) => {
    blocked = !!(state && state.blocked);
    draw();
  });

  Hub.on("studio", () => placeSoon());
  // The first state after the page (re)started: a view left over from before
  // a reload goes unless this page shows it.
  Hub.on("settings", () => { if (!started) { started = true; shownArea = ""; placeSoon(); } });

  Hub.command("webNewTab", () => Hub.send("webTabNew", { url: "" }));
  Hub.command("webCloseTab", () => { if (currentId) closeTab(currentId); });
  Hub.command("webBack", () => command("back"));
  Hub.command("webForward", () => command("forward"));
  Hub.command("webReload", () => command("reload"));
  Hub.command("webStop", () => command("stop"));
  Hub.command("webAddress", () => { if (Hub.studios) Hub.studios.show("web"); if (ui.address && !ui.address.disabled) { ui.address.focus(); ui.address.select(); } });

  build();
  if (Hub.studios) Hub.studios.add({ id: "web", name: "Web Browser", element: () => ui.root || null });

  Hub.web = { addressOf, tabName, tabs: () => tabs.map((t) => Object.assign({}, t)), current: () => currentId, place };
})();
