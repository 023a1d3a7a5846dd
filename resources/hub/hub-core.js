// The page's side of the bridge: the toolkit's backend object over the
// program's loopback socket, and Hub, through which every script of the page
// sends and receives events.
(function () {
  "use strict";

  // window.__JUCE__.backend over the socket. The socket lives beside the page's
  // own files, under the same secret first path segment.
  function makeBackend() {
    const listeners = new Map();
    const pendingCalls = new Map();
    const queue = [];
    let nextCall = 1;
    let socket = null;

    const segments = location.pathname.split("/");
    const token = segments.length > 1 ? segments[1] : "";
    const address = "ws://" + location.host + "/" + token + "/socket";

    function deliver(id, payload) {
      const set = listeners.get(id);
      if (!set) return;
      for (const fn of Array.from(set)) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    }

    function sendFrame(frame) {
      const text = JSON.stringify(frame);
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
      else queue.push(text);
    }

    try {
      socket = new WebSocket(address);
    } catch (e) {
      return null;
    }

    socket.addEventListener("open", () => {
      while (queue.length) socket.send(queue.shift());
      deliver("uiReady", {});
    });
    socket.addEventListener("message", (message) => {
      let frame;
      try { frame = JSON.parse(message.data); } catch (e) { return; }
      if (frame && typeof frame.reply === "number") {
        const done = pendingCalls.get(frame.reply);
        pendingCalls.delete(frame.reply);
        if (done) done(frame.result);
        return;
      }
      if (frame && typeof frame.id === "string") deliver(frame.id, frame.payload);
    });

    return {
      emitEvent(id, payload) { sendFrame({ id: String(id), payload: payload === undefined ? {} : payload }); },
      addEventListener(id, fn) {
        if (!listeners.has(id)) listeners.set(id, new Set());
        listeners.get(id).add(fn);
        return [id, fn];
      },
      removeEventListener(token) {
        const set = listeners.get(token[0]);
        if (set) set.delete(token[1]);
      },
      emitByBackend(id, json) { deliver(id, typeof json === "string" ? JSON.parse(json) : json); },
      callNative(name, args) {
        const call = nextCall++;
        return new Promise((resolve) => {
          pendingCalls.set(call, resolve);
          sendFrame({ call: call, name: String(name), args: args === undefined ? [] : args });
        });
      },
    };
  }

  if (!window.__JUCE__) window.__JUCE__ = {};
  if (!window.__JUCE__.backend && typeof WebSocket !== "undefined" && location.protocol === "http:") {
    const backend = makeBackend();
    if (backend) window.__JUCE__.backend = backend;
  }

  // The native event ids the page listens to from the start; the scripts that
  // use the others subscribe when they load.
  const startEvents = [
    "status", "tracks", "library", "param", "song", "songFolder", "audioPeaks", "audioPeaksFine",
    "folderListing", "audioFileInfo", "pluginScreen", "screenMessages", "mixdown", "mixdownFolder",
    "webTabOpened", "webTabState", "webTabClosed", "webTabsRestore", "account", "torkaContent",
    "contentProgress", "contentResult", "contentPreviewing", "pluginChoice", "pluginScan",
    "internetBlocked", "aiState", "aiBrainReply", "aiPageCall", "aiRun", "voiceState", "remoteState",
    "settings", "audioSetup", "runCommand", "mastering", "sessionSetup", "sessionChords",
    "sessionPlayers", "stems", "midiLink", "selectTracks", "songChannel", "audioJob", "audioTempo",
    "audioAnalysis", "silenceAreas", "transients", "midiFxTypes", "midiFxAdded", "midiToolResult",
    "magentaRequest", "midiTools", "midiToolProgress", "midiToolInstalled", "songBlocks",
    "songBlockMade", "songBlocksBuilt", "songLive", "pluginParams", "takeClips", "takeWave",
    "songVideo", "videoExport", "deviceStudio", "deviceStudioMessage", "deviceAiState", "deviceLive",
    "board", "live", "creator", "sampling", "aiMix", "masteringOpen", "fxChain",
  ];

  const handlers = new Map();
  let shownSent = false;
  let started = false;
  let commandListQueued = false;

  // The fader law: fader travel 0..1 against dB, straight lines between these points.
  const faderPoints = [
    [0.05, -72], [0.14, -48], [0.24, -36], [0.36, -24], [0.52, -12],
    [0.64, -6], [0.78, 0], [0.91, 6], [1.0, 10],
  ];

  function dbToFaderPosition(db) {
    db = Number(db);
    if (!(db > -72)) return 0;
    if (db > 10) return 1;
    for (let i = 1; i < faderPoints.length; ++i) {
      const [p0, d0] = faderPoints[i - 1];
      const [p1, d1] = faderPoints[i];
      if (d1 >= db) return p0 + (db - d0) / (d1 - d0) * (p1 - p0);
    }
    return 1;
  }

  function faderPositionToDb(position) {
    let p = Number(position);
    if (!Number.isFinite(p)) p = 0;
    p = Math.min(1, Math.max(0, p));
    for (let i = 1; i < faderPoints.length; ++i) {
      const [p0, d0] = faderPoints[i - 1];
      const [p1, d1] = faderPoints[i];
      if (p1 >= p) return d0 + (p - p0) / (p1 - p0) * (d1 - d0);
    }
    return 10;
  }

  // Makes an element; texts always go in as text, never as markup.
  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    if (props) {
      for (const [key, value] of Object.entries(props)) {
        if (value === undefined || value === null || value === false) continue;
        if (key === "text") node.textContent = String(value);
        else if (key === "class") node.className = value;
        else if (key === "dataset") Object.assign(node.dataset, value);
        else if (key.startsWith("on")) { if (typeof value === "function") node.addEventListener(key.slice(2), value); }
        else if (key in node && typeof value !== "string") node[key] = value;
        else node.setAttribute(key, value === true ? "" : String(value));
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  const accents = {
    green: "#25984d", yellow: "#c9a227", blue: "#2f7fd6",
    purple: "#8a55d1", red: "#d0483e", orange: "#e07b24",
  };

  // The look the user chose: luminance brightens the work areas (the
  // arrangement and the editors), contrast sets the text and symbols against
  // the dark panels, accent the highlights.
  function applyLook(settings) {
    const appearance = (settings && settings.appearance) || {};
    const clamp = (v, lo, hi, d) => (Number.isFinite(Number(v)) ? Math.min(hi, Math.max(lo, Number(v))) : d);
    const luminance = clamp(appearance.luminance, 0, 100, 0);
    const contrast = clamp(appearance.contrast, 0, 100, 50);
    const accent = accents[appearance.accent] || accents.green;
    const root = document.documentElement.style;
    const work = Math.round(30 + luminance * 1.9);
    const ink = Math.round(150 + contrast * 1.05);
    root.setProperty("--work", `rgb(${work}, ${work + 1}, ${Math.min(255, work + 4)})`);
    root.setProperty("--work-ink", work > 130 ? "#1b1d21" : "#d6d7d9");
    root.setProperty("--ink", `rgb(${ink}, ${Math.min(255, ink + 1)}, ${Math.min(255, ink + 3)})`);
    root.setProperty("--ink-dim", `rgba(${ink}, ${Math.min(255, ink + 1)}, ${Math.min(255, ink + 3)}, 0.6)`);
    root.setProperty("--accent", accent);
    document.documentElement.dataset.accent = accents[appearance.accent] ? appearance.accent : "green";
    document.documentElement.dataset.luminance = String(luminance);
    document.documentElement.dataset.contrast = String(contrast);
  }

  // Menus: a named menu is a function giving its items when it opens. An item
  // is { label, command, checked, disabled, keys } or "-" for a separator.
  let openMenu = null;
  let openedBy = null;   // the event that opened it, which mustn't close it again

  function closeMenu() {
    if (!openMenu) return;
    openMenu.remove();
    openMenu = null;
    document.querySelectorAll("#menubar button.open").forEach((b) => b.classList.remove("open"));
  }

  function showMenu(items, x, y) {
    closeMenu();
    const layer = document.getElementById("menu-layer") || document.body;
    const menu = el("div", { class: "menu", role: "menu" });
    for (const item of items) {
      if (item === "-") { menu.append(el("div", { class: "menu-separator", role: "separator" })); continue; }
      const keys = item.keys || (item.command && Hub.keyLabel ? Hub.keyLabel(item.command) : "");
      const row = el("button", {
        class: "menu-item" + (item.checked ? " checked" : ""),
        role: item.checked === undefined ? "menuitem" : "menuitemcheckbox",
        "aria-checked": item.checked === undefined ? undefined : String(!!item.checked),
        disabled: !!item.disabled,
        dataset: item.command ? { command: item.command } : undefined,
      }, el("span", { class: "menu-label", text: item.label }), el("span", { class: "menu-keys", text: keys || "" }));
      row.addEventListener("click", (e) => {
        e.stopPropagation();
        closeMenu();
        if (typeof item.run === "function") item.run();
        else if (item.command) Hub.run(item.command);
      });
      menu.append(row);
    }
    menu.style.left = Math.max(0, x) + "px";
    menu.style.top = Math.max(0, y) + "px";
    layer.append(menu);
    openMenu = menu;
    openedBy = window.event || null;
    const box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth) menu.style.left = Math.max(0, window.innerWidth - box.width) + "px";
    if (box.bottom > window.innerHeight) menu.style.top = Math.max(0, window.innerHeight - box.height) + "px";
    return menu;
  }

  function buildMenubar() {
    const bar = document.getElementById("menubar");
    if (!bar) return;
    bar.replaceChildren();
    const first = ["file", "edit", "view", "transport", "track"];
    const names = first.filter((n) => Hub.menus[n]).concat(Object.keys(Hub.menus).filter((n) => !first.includes(n)));
    for (const name of names) {
      const menu = Hub.menus[name];
      const button = el("button", { class: "menubar-item", text: menu.label || name, dataset: { menu: name } });
      button.addEventListener("click", (e) => {
        e.stopPropagation();
        const wasOpen = button.classList.contains("open");
        closeMenu();
        if (wasOpen) return;
        const box = button.getBoundingClientRect();
        showMenu(menu.items(), box.left, box.bottom);
        button.classList.add("open");
      });
      bar.append(button);
    }
  }

  // Toasts: short notices that fade by themselves; a click removes one.
  function toast(text, kind) {
    const message = String(text || "").trim();
    if (!message) return null;
    const box = document.getElementById("toasts") || document.body;
    const item = el("div", { class: "toast" + (kind ? " " + kind : ""), role: "status", text: message });
    item.addEventListener("click", () => item.remove());
    box.append(item);
    const shown = Math.min(12000, 4000 + message.length * 40);
    setTimeout(() => item.remove(), shown);
    return item;
  }

  function setBusy(text) {
    const cover = document.getElementById("busy-cover");
    const label = document.getElementById("busy-text");
    if (!cover || !label) return;
    const busy = String(text || "");
    label.textContent = busy;
    cover.hidden = busy === "";
  }

  // Panels that can be shown and hidden; the song keeps which are shown.
  function togglePanel(name, on) {
    const panels = Hub.view.panels || (Hub.view.panels = {});
    const show = on === undefined ? panels[name] === false : !!on;
    panels[name] = show;
    applyPanels();
    Hub.emit("panels", { name, shown: show });
    Hub.saveView();
    return show;
  }

  function applyPanels() {
    const panels = Hub.view.panels || {};
    document.querySelectorAll("[data-panel]").forEach((node) => {
      node.hidden = panels[node.dataset.panel] === false;
    });
  }

  // A dialog over the page: a title, its content and a row of buttons. A
  // button's run returning false keeps the dialog open. Escape cancels.
  // Canvas drawing shared by the views: a colour of the look by its CSS
  // name, the work area's ink at an opacity (light on dark work areas, dark on
  // bright ones), and a canvas sized to its box at the screen's pixel ratio,
  // its context scaled to CSS pixels.
  function lookColour(name, fallback) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
  }
  function inkColour(alpha) {
    const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(lookColour("--work-ink", "#d6d7d9"));
    const [r, g, b] = m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : [214, 215, 217];
    return `rgba(${r}, ${g}, ${b}, ${alpha})`;
  }
  function fitCanvas(canvas, width, height) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, width === undefined ? canvas.clientWidth : width);
    const h = Math.max(1, height === undefined ? canvas.clientHeight : height);
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
    }
    const context = canvas.getContext("2d");
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    return context;
  }

  // Docks: the studio's bottom and right edges each show one panel at a time
  // (the editor or the console below, the Browser or the AI panel beside).
  // A view makes its panel once and shows it by name; the dock hides while
  // none of its panels shows. Which panel each dock shows is kept with the song.
  const dockPanels = new Map();
  function dockPanel(name, where) {
    if (dockPanels.has(name)) return dockPanels.get(name).node;
    const host = document.getElementById(where === "side" ? "side-dock" : "bottom-dock");
    const node = el("div", { class: "dock-panel", hidden: true });
    node.dataset.dockPanel = name;
    host.appendChild(node);
    dockPanels.set(name, { node, where: where === "side" ? "side" : "bottom" });
    return node;
  }
  function showDocked(name, on) {
    const entry = dockPanels.get(name);
    if (!entry) return false;
    const host = entry.node.parentNode;
    const show = on === undefined ? entry.node.hidden : !!on;
    for (const [other, e] of dockPanels) {
      if (e.where === entry.where && other !== name && show) e.node.hidden = true;
    }
    entry.node.hidden = !show;
    host.hidden = !Array.from(host.children).some((child) => !child.hidden);
    const docks = Hub.view.docks || (Hub.view.docks = {});
    docks[entry.where] = show ? name : (docks[entry.where] === name ? "" : docks[entry.where]);
    Hub.emit("docked", { name, where: entry.where, shown: show });
    return show;
  }
  function dockedIn(where) {
    for (const [name, e] of dockPanels) if (e.where === where && !e.node.hidden) return name;
    return "";
  }

  function dialog(options) {
    const layer = document.getElementById("dialogs") || document.body;
    const box = el("div", { class: "dialog " + (options.name || ""), role: "dialog", "aria-modal": "true", "aria-label": options.title });
    const close = () => { box.remove(); if (options.onClose) options.onClose(); };
    const buttons = el("div", { class: "dialog-buttons" });
    for (const b of options.buttons || []) {
      const button = el("button", { class: b.primary ? "primary" : "", text: b.label, dataset: { action: b.action || b.label } });
      button.addEventListener("click", () => {
        if (b.run && b.run() === false) return;
        close();
      });
      buttons.append(button);
    }
    box.append(el("h2", { text: options.title }), el("div", { class: "dialog-body" }, options.content || []), buttons);
    box.addEventListener("keydown", (e) => {
      if (e.key === "Escape") { e.stopPropagation(); close(); }
      else if (e.key === "Enter" && e.target.tagName === "INPUT") {
        const primary = buttons.querySelector("button.primary");
        if (primary) { e.preventDefault(); primary.click(); }
      }
    });
    layer.append(box);
    const first = box.querySelector("input, select, button.primary, button");
    if (first) first.focus();
    return { element: box, close };
  }

  function sendCommandList() {
    commandListQueued = false;
    Hub.send("aiCommandList", { names: Object.keys(Hub.commands).sort() });
  }

  const Hub = {
    commands: {},
    menus: {},
    state: { settings: null, song: null, tracks: null, status: null, selection: [] },
    view: {},
    dbToFaderPosition,
    faderPositionToDb,
    el,
    toast,
    setBusy,
    showMenu,
    closeMenu,
    togglePanel,
    dialog,
    lookColour,
    inkColour,
    fitCanvas,
    dockPanel,
    showDocked,
    dockedIn,
    applyPanels,
    applyLook,

    send(eventId, payload = {}) {
      const backend = window.__JUCE__ && window.__JUCE__.backend;
      if (!backend) return;
      backend.emitEvent(eventId, payload);
    },

    on(eventId, handler) {
      if (!handlers.has(eventId)) handlers.set(eventId, []);
      handlers.get(eventId).push(handler);
    },

    emit(eventId, data) {
      const list = handlers.get(eventId);
      if (!list) return;
      for (const handler of list.slice()) {
        try {
          handler(data);
        } catch (e) {
          console.error(`Hub: a "${eventId}" listener failed`, e);
        }
      }
    },

    subscribe(eventId) {
      const backend = window.__JUCE__ && window.__JUCE__.backend;
      if (backend) backend.addEventListener(eventId, (data) => Hub.emit(eventId, data));
    },

    // Adds a command: every menu item and key runs one of these by name.
    command(name, run) {
      Hub.commands[name] = run;
      if (started && !commandListQueued) {
        commandListQueued = true;
        queueMicrotask(sendCommandList);
      }
    },

    run(name) {
      const command = Hub.commands[name];
      if (typeof command !== "function") return false;
      try {
        command();
      } catch (e) {
        console.error(`Hub: the command "${name}" failed`, e);
      }
      return true;
    },

    menu(name, label, items) {
      Hub.menus[name] = { label, items };
      if (started) buildMenubar();
    },

    // Every channel of the song as "tracks" last gave them: the tracks, then
    // the FX channels, then the buses.
    channels() {
      const t = Hub.state.tracks || {};
      return [].concat(t.tracks || [], t.fxChannels || [], t.busChannels || []);
    },

    // A channel by its id, or null.
    channel(id) {
      return Hub.channels().find((c) => c && Number(c.id) === Number(id)) || null;
    },

    // A channel and one of its clips by their ids ({track, clip}, each null
    // when it isn't there).
    clipOf(trackId, clipId) {
      const track = Hub.channel(trackId);
      const clip = track && Array.isArray(track.clips) ? track.clips.find((c) => c && c.id === clipId) : null;
      return { track, clip: clip || null };
    },

    // What a view keeps of the edits it put in place at once and sent to the
    // program, until the program's state shows them. The program takes events
    // in order, so a state that shows none of the edits sent, while they are
    // new, is from before them: taken in, it would put the older values back
    // and the next edit, made from those, would send them and drop the last.
    // Such a state is held back until the edits are `wait` ms old; then it is
    // the program's word (an edit it refused or changed), and `recheck` runs
    // for the view to take the state in. Edits are told apart by a key the
    // view makes of its state, asked for only while edits are on their way.
    editsOnTheirWay(recheck, wait = 3000) {
      let sent = [];
      let at = 0;
      let timer = 0;
      return {
        sent(key) { sent.push(key); at = performance.now(); },
        forget() { sent = []; clearTimeout(timer); },
        // Whether the state whose key `keyOf()` gives is from before the
        // edits sent; a null key (the thing gone, or not to be edited) never is.
        behind(keyOf) {
          if (!sent.length) return false;
          const key = keyOf();
          const i = key === null ? -1 : sent.lastIndexOf(key);
          const age = performance.now() - at;
          if (i >= 0) {
            sent.splice(0, i + 1);
          } else if (key !== null && age < wait) {
            clearTimeout(timer);
            timer = setTimeout(recheck, wait - age + 1);
            return true;
          } else {
            sent = [];
          }
          return sent.length > 0;
        },
      };
    },

    // Adds items to a menu another script made: `more` gives them as the
    // menu opens; they go before the item running `beforeCommand`, with a
    // separator after them, or at the end after a separator. False when
    // there is no such menu.
    extendMenu(name, more, beforeCommand) {
      const menu = Hub.menus[name];
      if (!menu) return false;
      const base = menu.items;
      Hub.menu(name, menu.label, () => {
        const list = base();
        const at = beforeCommand ? list.findIndex((i) => i && i.command === beforeCommand) : -1;
        return at < 0 ? list.concat(["-"], more()) : list.slice(0, at).concat(more(), ["-"], list.slice(at));
      });
      return true;
    },

    // Stores the page's view settings with the song.
    saveView() {
      Hub.send("songView", { view: Hub.view });
    },

    start() {
      if (started) return;
      started = true;
      for (const id of startEvents) Hub.subscribe(id);
      Hub.on("settings", () => {
        if (shownSent) return;
        shownSent = true;
        requestAnimationFrame(() => requestAnimationFrame(() => Hub.send("uiShown")));
      });
      Hub.on("aiRun", (request) => {
        if (!request) return;
        const command = request.command && Hub.commands[request.command];
        if (typeof command === "function") Hub.run(request.command);
        else if (request.event) Hub.send(request.event, request.payload || {});
      });
      Hub.on("runCommand", (request) => {
        if (request && typeof request.command === "string") Hub.run(request.command);
      });
      buildMenubar();
      applyPanels();
      Hub.emit("ready", {});
      Hub.send("uiReady");
      sendCommandList();
    },
  };

  // The shared state: each whole state event replaces its part, before the
  // areas of the page draw it.
  Hub.on("settings", (settings) => { Hub.state.settings = settings || {}; applyLook(Hub.state.settings); });
  Hub.on("song", (song) => { Hub.state.song = song || {}; });
  Hub.on("tracks", (tracks) => {
    Hub.state.tracks = tracks || {};
    if (tracks && tracks.notice) toast(tracks.notice, "notice");
  });
  Hub.on("status", (status) => { Hub.state.status = status || {}; });

  document.addEventListener("click", (e) => {
    if (openMenu && e !== openedBy && !openMenu.contains(e.target)) closeMenu();
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && openMenu) { closeMenu(); e.stopPropagation(); }
  }, true);

  Hub.command("zoomIn", () => Hub.emit("zoom", { step: 1 }));
  Hub.command("zoomOut", () => Hub.emit("zoom", { step: -1 }));

  window.Hub = Hub;

  // Every script of the page has loaded by then, with its handlers and commands.
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", () => Hub.start());
  else queueMicrotask(() => Hub.start());
})();
