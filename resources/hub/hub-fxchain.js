// The FX chain: one channel's whole chain in a row of cards in the studio's
// bottom dock, its MIDI FX first (their controls drawn here), then its
// inserts. A plugin's own native screen can't be drawn by the page: the
// program lays it over its card, so the page tells it where each card is
// ("fxChainPlace", at most once a frame) and hides them while a menu, a
// dialog or a window of the page lies over the panel.
(function () {
  "use strict";
  const { el } = Hub;

  let panel = null;
  let row = null;        // the scrolling row of cards
  let picker = null;     // the channel chooser in the panel's bar
  let channel = -1;      // the channel shown; -1 while the panel is closed
  let chosen = null;     // a channel picked by hand, until the selection moves
  let lastSelected = null;
  let items = new Map(); // slot -> { kind, width, height } from "fxChain"
  let frozen = false;
  let infoFor = -1;      // the channel whose "fxChain" came last
  let fresh = false;     // shown afresh: its screens in windows come onto their cards
  let shownChannel = -2; // the channel last told with "fxChainShown"
  let slotsShown = "";
  let placeAsked = false;
  let lastPlace = JSON.stringify({ channel: -1, cards: [] });
  let midiTypes = [];
  const cards = new Map(); // slot -> { card, screen }

  function visible() {
    if (!panel || panel.hidden) return false;
    const studio = document.getElementById("studio-studio");
    return !(studio && studio.hidden) && panel.offsetParent !== null;
  }

  function allChannels() {
    const t = Hub.state.tracks || {};
    const list = [];
    for (const group of [t.tracks, t.fxChannels, t.busChannels])
      if (Array.isArray(group)) for (const c of group) if (c && Number.isFinite(Number(c.id)) && Number(c.id) !== 0) list.push(c);
    return list;
  }

  function channelOf(id) {
    if (id === 0) {
      const m = (Hub.state.tracks && Hub.state.tracks.master) || {};
      return Object.assign({ name: "Main", inserts: [] }, m, { id: 0, name: "Main", kind: "master" });
    }
    return allChannels().find((c) => Number(c.id) === id) || null;
  }

  // The channel to show: the one picked, else the selected track, else Main.
  function wanted() {
    if (chosen !== null && channelOf(chosen)) return chosen;
    const t = Hub.state.tracks || {};
    const selected = Number(t.selected);
    if (Number.isFinite(selected) && selected !== 0 && channelOf(selected)) return selected;
    return 0;
  }

  function inserts(c) {
    return c && Array.isArray(c.inserts) ? c.inserts.filter((i) => i && Number.isFinite(Number(i.insertId))) : [];
  }

  function tell(id, payload) { Hub.send(id, payload); }

  // ---- Drawing ------------------------------------------------------------

  function fillPicker() {
    if (!picker) return;
    const options = [el("option", { value: "0", text: "Main" })]
      .concat(allChannels().map((c) => el("option", { value: String(c.id), text: String(c.name || "") })));
    picker.replaceChildren(...options);
    picker.value = String(channel >= 0 ? channel : wanted());
  }

  function midiCard(c, fx) {
    const trackId = Number(c.id), fxId = Number(fx.id);
    const type = midiTypes.find((t) => t && t.id === fx.type);
    const card = el("div", { class: "fx-card midi" + (fx.on ? "" : " off"), dataset: { fxId: String(fxId) } });
    const power = el("button", { class: "insert-power" + (fx.on ? " on" : ""), title: fx.on ? "Switch off" : "Switch on", "aria-pressed": String(!!fx.on) });
    power.addEventListener("click", () => tell("midiFxOn", { trackId, fxId, on: !fx.on }));
    card.append(el("div", { class: "fx-card-bar" }, power, el("span", { class: "fx-card-name", text: String(fx.name || "") }), el("span", { class: "fx-card-kind", text: "MIDI FX" })));
    const body = el("div", { class: "fx-card-controls" });
    const values = fx.params && typeof fx.params === "object" ? fx.params : {};
    const params = type && Array.isArray(type.params) ? type.params : Object.keys(values).map((id) => ({ id, name: id }));
    params.forEach((p, index) => {
      const value = Number(values[p.id]);
      const current = Number.isFinite(value) ? value : Number(p.value) || 0;
      let control;
      if (Array.isArray(p.choices) && p.choices.length) {
        control = el("select", { "aria-label": String(p.name || "") },
          p.choices.map((choice, i) => el("option", { value: String(i), text: String(choice) })));
        control.value = String(Math.round(current));
        control.addEventListener("change", () => tell("midiFxParam", { trackId, fxId, index, value: Number(control.value) }));
      } else if (Number.isFinite(Number(p.min)) && Number.isFinite(Number(p.max)) && Number(p.max) > Number(p.min)) {
        control = el("input", { type: "range", min: String(p.min), max: String(p.max), step: "any", value: String(current), "aria-label": String(p.name || "") });
        control.addEventListener("change", () => tell("midiFxParam", { trackId, fxId, index, value: Number(control.value) }));
      } else {
        control = el("span", { class: "fx-value", text: String(Math.round(current * 100) / 100) });
      }
      body.append(el("label", { class: "fx-param" }, el("span", { text: String(p.name || p.id || "") }), control));
    });
    card.append(body);
    return card;
  }

  function insertCard(c, insert) {
    const slot = Number(insert.insertId);
    const card = el("div", { class: "fx-card insert" + (insert.bypass ? " off" : ""), dataset: { slot: String(slot) } });
    const power = el("button", { class: "insert-power" + (insert.bypass ? "" : " on"), title: insert.bypass ? "Turn on" : "Bypass", "aria-pressed": String(!insert.bypass) });
    power.addEventListener("click", () => tell("bypassInsert", { trackId: Number(c.id), insertId: slot, bypass: !insert.bypass }));
    const open = el("button", { class: "fx-open", text: "↗", title: "Open in its own window" });
    open.addEventListener("click", () => tell("openPluginScreen", { channel: Number(c.id), slot }));
    card.append(el("div", { class: "fx-card-bar" }, power, el("span", { class: "fx-card-name", text: String(insert.name || ""), title: String(insert.name || "") }), open));
    const screen = el("div", { class: "fx-card-screen" });
    card.append(screen);
    cards.set(slot, { card, screen, insert });
    return card;
  }

  // Each card's screen area as its item tells: a native screen at its size
  // made smaller to fit the row's height, or a word on where it shows.
  function layoutCards() {
    if (!row) return;
    const height = Math.max(40, row.clientHeight - 44);
    for (const [slot, ui] of cards) {
      const item = items.get(slot);
      const kind = infoFor === channel && item ? item.kind : "wait";
      ui.card.dataset.kind = kind;
      ui.screen.replaceChildren();
      ui.screen.style.width = "";
      ui.screen.style.height = "";
      ui.scale = 1;
      if (kind === "lent" && item.width > 0 && item.height > 0) {
        const scale = Math.min(1, height / item.height);
        ui.scale = scale;
        ui.screen.style.width = Math.round(item.width * scale) + "px";
        ui.screen.style.height = Math.round(item.height * scale) + "px";
      } else if (kind === "window") {
        const here = el("button", { class: "fx-here", text: "Show here" });
        here.addEventListener("click", () => tell("fxChainHere", { channel, slot }));
        ui.screen.append(el("p", { text: "It shows in its own window." }), here);
      } else if (kind === "page") {
        const open = el("button", { class: "fx-page-open", text: "Open" });
        open.addEventListener("click", () => tell("openPluginScreen", { channel, slot }));
        ui.screen.append(el("p", { text: "Its controls open in a window of the page." }), open);
      } else if (kind === "outside") {
        ui.screen.append(el("p", { text: "Its screen can't show here." }));
      } else {
        ui.screen.append(el("p", { class: "fx-wait", text: "…" }));
      }
    }
    askPlace();
  }

  function draw() {
    if (!row) return;
    cards.clear();
    const c = channelOf(channel);
    fillPicker();
    const nodes = [];
    if (!c) {
      nodes.push(el("p", { class: "empty", text: "No channel to show." }));
    } else if (frozen && infoFor === channel) {
      nodes.push(el("p", { class: "empty", text: "\"" + String(c.name || "") + "\" is frozen: its snowflake unfreezes it, then its plugins show." }));
    } else {
      for (const fx of Array.isArray(c.midiFx) ? c.midiFx : []) if (fx && Number.isFinite(Number(fx.id))) nodes.push(midiCard(c, fx));
      for (const insert of inserts(c)) nodes.push(insertCard(c, insert));
      const add = el("button", { class: "fx-add", text: "+ Insert", title: "Add an insert" });
      add.addEventListener("click", () => Hub.run("addInsertHere"));
      nodes.push(add);
    }
    row.replaceChildren(...nodes);
    layoutCards();
  }

  // ---- Telling the program ------------------------------------------------

  function covered() {
    const menus = document.getElementById("menu-layer");
    const dialogs = document.getElementById("dialogs");
    if (menus && menus.children.length) return true;
    if (dialogs && Array.from(dialogs.children).some((d) => !d.hidden)) return true;
    const busy = document.getElementById("busy-cover");
    if (busy && !busy.hidden) return true;
    const start = document.getElementById("start-page");
    if (start && !start.hidden) return true;
    const area = panel.getBoundingClientRect();
    for (const w of document.querySelectorAll("body > .plugin-screen, body > .plugin-controls")) {
      const b = w.getBoundingClientRect();
      if (b.right > area.left && b.left < area.right && b.bottom > area.top && b.top < area.bottom) return true;
    }
    return false;
  }

  function place() {
    placeAsked = false;
    if (!panel) return;
    let payload;
    if (channel < 0) payload = { channel: -1, cards: [] };
    else if (!visible() || covered()) payload = { hidden: true };
    else {
      const clipBox = row.getBoundingClientRect();
      const left = Math.max(0, clipBox.left), top = Math.max(0, clipBox.top);
      const right = Math.min(window.innerWidth, clipBox.right), bottom = Math.min(window.innerHeight, clipBox.bottom);
      const clip = { x: Math.round(left), y: Math.round(top), width: Math.max(0, Math.round(right - left)), height: Math.max(0, Math.round(bottom - top)) };
      const list = [];
      for (const [slot, ui] of cards) {
        if (ui.card.dataset.kind !== "lent") continue;
        const b = ui.screen.getBoundingClientRect();
        list.push({ slot, x: Math.round(b.left), y: Math.round(b.top), width: Math.round(b.width), height: Math.round(b.height), scale: Math.round(ui.scale * 10000) / 10000 });
      }
      payload = { channel, clip, cards: list };
    }
    const text = JSON.stringify(payload);
    if (text === lastPlace) return;
    lastPlace = text;
    tell("fxChainPlace", payload);
  }

  // At most one placement a frame, whatever moved.
  function askPlace() {
    if (placeAsked || !panel) return;
    placeAsked = true;
    requestAnimationFrame(place);
  }

  function setChannel(id) {
    if (id === channel) return;
    channel = id;
    items = new Map();
    infoFor = -1;
    frozen = false;
    fresh = id >= 0;
    slotsShown = "";
    if (id !== shownChannel) { shownChannel = id; tell("fxChainShown", { channel: id }); }
    if (id >= 0) ask();
  }

  function ask() {
    const c = channelOf(channel);
    slotsShown = inserts(c).map((i) => Number(i.insertId)).join(",");
    tell("fxChainInfo", { channel });
  }

  function follow() {
    if (!panel) return;
    const open = !panel.hidden;
    if (!open) {
      if (channel >= 0) { setChannel(-1); askPlace(); }
      return;
    }
    const c = wanted();
    if (c !== channel) setChannel(c);
    else {
      const now = inserts(channelOf(channel)).map((i) => Number(i.insertId)).join(",");
      if (now !== slotsShown) ask();
    }
    draw();
  }

  Hub.on("fxChain", (state) => {
    if (!state || Number(state.channel) !== channel) return;
    infoFor = channel;
    frozen = !!state.frozen;
    items = new Map();
    for (const item of Array.isArray(state.items) ? state.items : []) {
      if (!item || !Number.isFinite(Number(item.slot))) continue;
      items.set(Number(item.slot), { kind: String(item.kind || ""), width: Number(item.width) || 0, height: Number(item.height) || 0 });
    }
    if (fresh) {
      fresh = false;
      for (const [slot, item] of items) if (item.kind === "window") tell("fxChainHere", { channel, slot });
    }
    draw();
  });

  Hub.on("tracks", () => {
    const selected = Hub.state.tracks ? Number(Hub.state.tracks.selected) : null;
    if (selected !== lastSelected) { lastSelected = selected; chosen = null; }
    if (panel && !panel.hidden) follow();
  });
  Hub.on("midiFxTypes", (t) => { midiTypes = t && Array.isArray(t.types) ? t.types : []; if (panel && !panel.hidden) draw(); });
  Hub.on("docked", (d) => { if (d && d.where === "bottom") follow(); askPlace(); });
  Hub.on("studio", () => askPlace());
  Hub.on("panels", () => askPlace());

  function show(on, id) {
    if (!panel) return false;
    if (Number.isInteger(id)) chosen = id;
    const now = Hub.showDocked("fxchain", on);
    Hub.saveView();
    follow();
    return now;
  }

  Hub.command("toggleFxChain", () => show());
  Hub.command("addInsertHere", () => {
    if (channel < 0) return;
    const c = channelOf(channel);
    if (Hub.console && Hub.console.addInsert) Hub.console.addInsert(channel);
    else if (c) Hub.toast("The Browser adds plugins to " + String(c.name || "") + ".");
  });

  const viewMenu = Hub.menus.view;
  Hub.menu("view", viewMenu ? viewMenu.label : "View", () => {
    const items = viewMenu ? viewMenu.items() : [];
    return items.concat([{ label: "FX Chain", command: "toggleFxChain", checked: !!panel && !panel.hidden }]);
  });

  Hub.on("view", () => {
    const docks = Hub.view.docks || {};
    if (panel && docks.bottom === "fxchain" && panel.hidden) { Hub.showDocked("fxchain", true); follow(); }
  });

  Hub.on("ready", () => {
    panel = Hub.dockPanel("fxchain", "bottom");
    panel.classList.add("fxchain-panel");
    panel.setAttribute("aria-label", "FX chain");
    picker = el("select", { class: "fx-channel", "aria-label": "Channel" });
    picker.addEventListener("change", () => { chosen = Number(picker.value); follow(); });
    const close = el("button", { class: "fx-close", text: "×", title: "Close" });
    close.addEventListener("click", () => show(false));
    row = el("div", { class: "fx-row" });
    panel.append(el("div", { class: "fx-bar" }, el("span", { class: "fx-title", text: "FX Chain" }), picker, close), row);
    row.addEventListener("scroll", askPlace, { passive: true });
    window.addEventListener("resize", askPlace);
    new ResizeObserver(() => layoutCards()).observe(row);
    // Menus, dialogs and the page's own windows come and go over the panel.
    const watch = new MutationObserver(askPlace);
    for (const id of ["menu-layer", "dialogs", "busy-cover", "start-page"]) {
      const node = document.getElementById(id);
      if (node) watch.observe(node, { childList: true, attributes: true, attributeFilter: ["hidden"] });
    }
    watch.observe(document.body, { childList: true });
    const studioCenter = document.getElementById("studio-center");
    if (studioCenter) new ResizeObserver(askPlace).observe(studioCenter);
    document.addEventListener("pointerup", askPlace, true);
    const docks = Hub.view.docks || {};
    if (docks.bottom === "fxchain") Hub.showDocked("fxchain", true);
    follow();
  });

  Hub.fxChain = { show: (id) => show(true, id), channel: () => channel };
})();
