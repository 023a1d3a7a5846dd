// Plugin screens inside the page: a plugin's own web page, shown in a small
// window of the page, in a frame sandboxed to scripts alone (one at an outside
// address inside the program's framing page for it). Without the same
// origin it can never reach the program's socket or the page; its bytes go
// to and from its plugin through this script as Base64 texts.
(function () {
  "use strict";

  const screens = new Map();  // "channel/slot" -> { channel, slot, frame, box }
  const controls = new Map(); // "channel/slot" -> { channel, slot, box, rows, key }
  const paramLists = new Map(); // list key -> the plugin's parameter list
  let nextTop = 80;

  const keyOf = (channel, slot) => channel + "/" + slot;

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    try {
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (e) {
      return null;
    }
  }

  // What a screen posted, as bytes: binary data as it is, text as UTF-8.
  function bytesOf(data) {
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof data === "string") return new TextEncoder().encode(data);
    return null;
  }

  function sizeOf(value, fallback, most) {
    const n = Number(value);
    return Number.isFinite(n) && n >= 80 ? Math.min(Math.round(n), most) : fallback;
  }

  function close(channel, slot) {
    const key = keyOf(channel, slot);
    const screen = screens.get(key) || controls.get(key);
    if (!screen) return;
    screens.delete(key);
    controls.delete(key);
    screen.box.remove();
    Hub.send("closePluginScreen", { channel, slot });
  }

  // The plugin in a place: a track's instrument (slot 0) or insert, or one
  // of Main's inserts (channel 0), as "tracks" describes it.
  function pluginAt(channel, slot) {
    const t = Hub.state.tracks || {};
    if (channel === 0) {
      const inserts = t.master && Array.isArray(t.master.inserts) ? t.master.inserts : [];
      return inserts.find((i) => i && Number(i.insertId) === slot) || null;
    }
    for (const group of [t.tracks, t.fxChannels, t.busChannels]) {
      if (!Array.isArray(group)) continue;
      const track = group.find((c) => c && Number(c.id) === channel);
      if (!track) continue;
      if (slot === 0) return track.instrument && typeof track.instrument === "object" ? track.instrument : null;
      return (Array.isArray(track.inserts) ? track.inserts : []).find((i) => i && Number(i.insertId) === slot) || null;
    }
    return null;
  }

  // The parameter list of a plugin description: sent once under its key by
  // "pluginParams", or carried whole.
  function paramsOf(plugin) {
    if (!plugin) return null;
    if (Array.isArray(plugin.params)) return plugin.params;
    return paramLists.get(String(plugin.paramsKey || "")) || null;
  }

  // The ON/OFF switch of a plugin window's header: lit while the plugin plays.
  function onOffButton(channel, slot) {
    const button = document.createElement("button");
    button.className = "plugin-onoff";
    button.addEventListener("click", () => {
      const plugin = pluginAt(channel, slot);
      const on = !(plugin && plugin.bypass);
      Hub.send("pluginOn", { channel, slot, on: !on });
    });
    showOnOff(button, channel, slot);
    return button;
  }

  function showOnOff(button, channel, slot) {
    const plugin = pluginAt(channel, slot);
    const on = !(plugin && plugin.bypass);
    button.textContent = on ? "ON" : "OFF";
    button.classList.toggle("on", on);
    button.setAttribute("aria-pressed", String(on));
    button.title = on ? "Switch the plugin off" : "Switch the plugin on";
    button.hidden = !plugin;
  }

  // A window's header can be dragged to move the window.
  function movable(box, bar) {
    bar.addEventListener("pointerdown", (e) => {
      if (e.button !== 0 || e.target.closest("button")) return;
      e.preventDefault();
      bar.setPointerCapture(e.pointerId);
      const start = box.getBoundingClientRect();
      const x = e.clientX, y = e.clientY;
      const move = (m) => {
        box.style.left = Math.max(0, Math.min(window.innerWidth - 60, start.left + m.clientX - x)) + "px";
        box.style.top = Math.max(0, Math.min(window.innerHeight - 30, start.top + m.clientY - y)) + "px";
      };
      const up = () => { bar.removeEventListener("pointermove", move); bar.removeEventListener("pointerup", up); };
      bar.addEventListener("pointermove", move);
      bar.addEventListener("pointerup", up);
    });
  }

  function header(channel, slot, titleText) {
    const bar = document.createElement("div");
    bar.className = "plugin-screen-bar";
    const title = document.createElement("span");
    title.className = "plugin-screen-title";
    title.textContent = String(titleText || "");
    const onOff = onOffButton(channel, slot);
    const closeButton = document.createElement("button");
    closeButton.className = "plugin-screen-close";
    closeButton.title = "Close";
    closeButton.textContent = "\u00d7";
    closeButton.addEventListener("click", () => close(channel, slot));
    bar.append(onOff, title, closeButton);
    return { bar, title, onOff };
  }

  function place(box) {
    box.style.top = nextTop + "px";
    box.style.left = (120 + (nextTop - 80)) + "px";
    nextTop = nextTop >= 200 ? 80 : nextTop + 30;
  }

  // Generic controls for a plugin without a screen of its own: a slider per
  // parameter, each move sent as "setParam".
  function numberText(value) {
    const v = Number(value);
    if (!Number.isFinite(v)) return "";
    return Math.abs(v) >= 100 ? v.toFixed(0) : Math.abs(v) >= 10 ? v.toFixed(1) : v.toFixed(2);
  }

  function controlRows(ui) {
    const plugin = pluginAt(ui.channel, ui.slot);
    const params = paramsOf(plugin);
    ui.key = plugin ? String(plugin.paramsKey || "") : "";
    ui.rows = new Map();
    if (!params) {
      ui.list.replaceChildren(Hub.el("p", { class: "empty", text: plugin ? "Its controls are on their way…" : "This plugin has gone." }));
      return;
    }
    const rows = [];
    for (const param of params) {
      if (!param || !Number.isInteger(Number(param.index))) continue;
      const index = Number(param.index);
      const min = Number(param.min), max = Number(param.max);
      const lo = Number.isFinite(min) ? min : 0, hi = Number.isFinite(max) && max > lo ? max : lo + 1;
      const slider = Hub.el("input", { type: "range", class: "param-slider", min: String(lo), max: String(hi),
        step: param.stepped ? "1" : String((hi - lo) / 1000), value: String(Number(param.value) || 0),
        "aria-label": String(param.name || ""), disabled: !!param.readOnly, dataset: { index: String(index) } });
      const text = Hub.el("span", { class: "param-text", text: String(param.text || numberText(param.value)) });
      slider.addEventListener("input", () => {
        const value = Number(slider.value);
        text.textContent = numberText(value);
        Hub.send("setParam", { trackId: ui.channel, insertId: ui.slot, index, value });
      });
      const row = Hub.el("label", { class: "param-row", dataset: { index: String(index) } },
        Hub.el("span", { class: "param-name", text: String(param.name || ""), title: String(param.name || "") }), slider, text);
      ui.rows.set(index, { slider, text });
      rows.push(row);
    }
    ui.list.replaceChildren(...(rows.length ? rows : [Hub.el("p", { class: "empty", text: "This plugin has no controls to show." })]));
  }

  function openControls(shown) {
    const channel = Number(shown.channel), slot = Number(shown.slot);
    if (!Number.isInteger(channel) || !Number.isInteger(slot)) return;
    const key = keyOf(channel, slot);
    const existing = controls.get(key);
    if (existing) {
      existing.title.textContent = String(shown.title || "");
      document.body.appendChild(existing.box);
      return;
    }
    const box = document.createElement("div");
    box.className = "plugin-controls";
    box.dataset.channel = String(channel);
    box.dataset.slot = String(slot);
    place(box);
    const head = header(channel, slot, shown.title);
    const list = document.createElement("div");
    list.className = "plugin-controls-list";
    box.append(head.bar, list);
    movable(box, head.bar);
    document.body.appendChild(box);
    const ui = { channel, slot, box, list, title: head.title, onOff: head.onOff, rows: new Map(), key: "" };
    controls.set(key, ui);
    controlRows(ui);
  }

  // The page may frame only its own files. A screen at an outside address
  // is shown inside the program's framing page for it, which may frame just
  // that address's origin and passes the messages both ways; the sandbox
  // holds for both frames. Each new address loads it afresh.
  let openings = 0;
  function frameAddress(channel, slot, url) {
    if (!/^(https?|data):/i.test(url)) return url;
    return "plugin-frame/" + channel + "/" + slot + "?open=" + (++openings);
  }

  function open(shown) {
    if (shown && shown.kind === "generic") { openControls(shown); return; }
    if (!shown || shown.kind !== "web" || typeof shown.url !== "string") return;
    const channel = Number(shown.channel), slot = Number(shown.slot);
    if (!Number.isInteger(channel) || !Number.isInteger(slot)) return;

    const key = keyOf(channel, slot);
    const existing = screens.get(key);
    if (existing) {
      existing.title.textContent = String(shown.title || "");
      if (existing.url !== shown.url) {
        existing.url = shown.url;
        existing.frame.setAttribute("src", frameAddress(channel, slot, shown.url));
      }
      document.body.appendChild(existing.box);
      return;
    }

    const box = document.createElement("div");
    box.className = "plugin-screen";
    box.dataset.channel = String(channel);
    box.dataset.slot = String(slot);
    place(box);

    const head = header(channel, slot, shown.title);
    const bar = head.bar, title = head.title;
    movable(box, bar);

    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.width = String(sizeOf(shown.width, 640, 4096));
    frame.height = String(sizeOf(shown.height, 420, 4096));
    frame.setAttribute("src", frameAddress(channel, slot, shown.url));

    box.append(bar, frame);
    document.body.appendChild(box);
    screens.set(key, { channel, slot, frame, box, title, onOff: head.onOff, url: shown.url });
  }

  window.addEventListener("message", (event) => {
    for (const screen of screens.values()) {
      if (event.source !== screen.frame.contentWindow) continue;
      const bytes = bytesOf(event.data);
      if (bytes && bytes.length > 0)
        Hub.send("screenMessage", { channel: screen.channel, slot: screen.slot, data: toBase64(bytes) });
      return;
    }
  });

  Hub.on("pluginScreen", open);

  Hub.on("pluginParams", (sent) => {
    const lists = sent && sent.params && typeof sent.params === "object" ? sent.params : {};
    for (const [key, list] of Object.entries(lists)) if (Array.isArray(list)) paramLists.set(key, list);
  });

  // Each "tracks" names the lists it uses; the others are dropped. Open
  // windows follow their plugin: its ON/OFF, its values, or its going.
  Hub.on("tracks", (t) => {
    const used = new Set();
    const note = (p) => { if (p && p.paramsKey) used.add(String(p.paramsKey)); };
    for (const group of [t && t.tracks, t && t.fxChannels, t && t.busChannels]) {
      if (!Array.isArray(group)) continue;
      for (const c of group) {
        if (!c) continue;
        note(c.instrument);
        for (const i of Array.isArray(c.inserts) ? c.inserts : []) note(i);
        for (const clip of Array.isArray(c.clips) ? c.clips : []) if (clip) note(clip.effect);
      }
    }
    for (const i of t && t.master && Array.isArray(t.master.inserts) ? t.master.inserts : []) note(i);
    for (const key of Array.from(paramLists.keys())) if (!used.has(key)) paramLists.delete(key);

    for (const screen of screens.values()) showOnOff(screen.onOff, screen.channel, screen.slot);
    for (const ui of controls.values()) {
      showOnOff(ui.onOff, ui.channel, ui.slot);
      const plugin = pluginAt(ui.channel, ui.slot);
      const key = plugin ? String(plugin.paramsKey || "") : "";
      if (key === ui.key && ui.rows.size) continue;
      const params = paramsOf(plugin);
      const sameLayout = params && ui.rows.size === params.length && params.every((p) => ui.rows.has(Number(p.index)));
      if (!sameLayout) { controlRows(ui); continue; }
      ui.key = key;
      for (const p of params) {
        const row = ui.rows.get(Number(p.index));
        if (document.activeElement === row.slider) continue;
        row.slider.value = String(Number(p.value) || 0);
        row.text.textContent = String(p.text || numberText(p.value));
      }
    }
  });

  // A value the plugin took, with its own text for it.
  Hub.on("param", (p) => {
    if (!p) return;
    const ui = controls.get(keyOf(Number(p.trackId), Number(p.insertId)));
    const row = ui && ui.rows.get(Number(p.index));
    if (!row) return;
    if (document.activeElement !== row.slider) row.slider.value = String(Number(p.value) || 0);
    row.text.textContent = String(p.text || numberText(p.value));
  });

  Hub.pluginAt = pluginAt;
  Hub.paramsOf = paramsOf;

  Hub.on("screenMessages", (batch) => {
    if (!batch || !Array.isArray(batch.messages)) return;
    const screen = screens.get(keyOf(Number(batch.channel), Number(batch.slot)));
    if (!screen || !screen.frame.contentWindow) return;
    for (const text of batch.messages) {
      const bytes = fromBase64(String(text));
      // The frame's origin is opaque: "*" is the only address it has.
      if (bytes) screen.frame.contentWindow.postMessage(bytes.buffer, "*");
    }
  });
})();
