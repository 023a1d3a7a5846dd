// The console: one strip per track, FX channel and bus, and Main's at the
// right end, in the studio's bottom dock. Each strip has its inserts (bypass,
// drag to reorder or to another strip, add and replace), its sends, pan,
// mute, solo, record arm, the fader and a meter. Drawn from "tracks"; the
// meters from "status", at most once per frame and only while it shows.
(function () {
  "use strict";
  const { el } = Hub;

  // ---- Controls shared by the mixing views --------------------------------

  const clamp01 = (p) => Math.min(1, Math.max(0, Number.isFinite(p) ? p : 0));

  // A knob: dragged up and down (Shift for fine steps), arrow keys, a double
  // click resets. The value maps to and from a 0..1 travel. onMove runs while
  // it moves; onEnd once it's let go, with the value it had before.
  function knob(options) {
    const toPosition = options.toPosition || ((v) => (v - options.min) / (options.max - options.min));
    const fromPosition = options.fromPosition || ((p) => options.min + p * (options.max - options.min));
    const node = el("div", { class: "knob " + (options.class || ""), tabindex: 0, role: "slider", title: options.title || "", "aria-label": options.label || "" });
    const face = el("div", { class: "knob-face" });
    node.append(face);
    let value = Number(options.value) || 0;

    function show(v) {
      value = v;
      const p = clamp01(toPosition(v));
      face.style.transform = "rotate(" + Math.round(-135 + p * 270) + "deg)";
      node.dataset.position = p.toFixed(4);
      node.dataset.value = String(v);
      node.setAttribute("aria-valuenow", String(v));
      if (options.text) node.title = (options.title ? options.title + ": " : "") + options.text(v);
    }
    show(value);

    let drag = null;
    node.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      node.focus();
      node.setPointerCapture(e.pointerId);
      drag = { y: e.clientY, p: clamp01(toPosition(value)), from: value, moved: false };
    });
    node.addEventListener("pointermove", (e) => {
      if (!drag) return;
      const p = clamp01(drag.p + (drag.y - e.clientY) / (e.shiftKey ? 600 : 150));
      const v = fromPosition(p);
      if (v === value) return;
      drag.moved = true;
      show(v);
      if (options.onMove) options.onMove(v);
    });
    const end = () => {
      if (!drag) return;
      const d = drag;
      drag = null;
      if (d.moved && options.onEnd) options.onEnd(value, d.from);
    };
    node.addEventListener("pointerup", end);
    node.addEventListener("pointercancel", end);
    node.addEventListener("dblclick", (e) => {
      e.stopPropagation();
      if (options.reset === undefined) return;
      const from = value;
      show(options.reset);
      if (options.onMove) options.onMove(value);
      if (options.onEnd) options.onEnd(value, from);
    });
    node.addEventListener("keydown", (e) => {
      const step = e.key === "ArrowUp" || e.key === "ArrowRight" ? 1 : e.key === "ArrowDown" || e.key === "ArrowLeft" ? -1 : 0;
      if (!step) return;
      e.preventDefault();
      e.stopPropagation();
      const from = value;
      show(fromPosition(clamp01(toPosition(value) + step * (e.shiftKey ? 0.002 : 0.01))));
      if (options.onMove) options.onMove(value);
      if (options.onEnd) options.onEnd(value, from);
    });
    node.addEventListener("click", (e) => e.stopPropagation());
    return { node, set: (v) => { if (!drag) show(Number(v) || 0); }, get: () => value, dragging: () => !!drag };
  }

  // A vertical fader over the fader law: its travel is the law's 0..1.
  function fader(options) {
    const node = el("div", { class: "mix-fader", tabindex: 0, role: "slider", "aria-orientation": "vertical", "aria-label": options.label || "Volume" });
    const groove = el("div", { class: "mix-fader-groove" });
    const zero = el("div", { class: "mix-fader-zero" });
    const thumb = el("div", { class: "mix-fader-thumb" });
    node.append(groove, zero, thumb);
    zero.style.bottom = "calc((100% - 24px) * " + Hub.dbToFaderPosition(0).toFixed(4) + " + 12px)";
    let db = Number(options.value) || 0;
    let position = Hub.dbToFaderPosition(db);

    function show(p) {
      position = clamp01(p);
      thumb.style.bottom = "calc((100% - 24px) * " + position.toFixed(4) + ")";
      node.dataset.position = position.toFixed(4);
      node.dataset.db = String(db);
      node.setAttribute("aria-valuenow", String(db));
    }
    show(position);

    function setDb(value) {
      db = Math.max(-72, Math.min(10, Number(value)));
      show(Hub.dbToFaderPosition(db));
    }

    function move(p) {
      const next = clamp01(p);
      const value = Math.max(-72, Hub.faderPositionToDb(next));
      db = value;
      show(next);
      if (options.onMove) options.onMove(value);
    }

    let drag = null;
    node.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      e.stopPropagation();
      node.focus();
      node.setPointerCapture(e.pointerId);
      const box = node.getBoundingClientRect();
      const travel = Math.max(10, box.height - 24);
      if (e.target !== thumb) {
        // A click beside the thumb brings it there.
        move((box.bottom - 12 - e.clientY) / travel);
      }
      drag = { y: e.clientY, p: position, travel, from: db };
    });
    node.addEventListener("pointermove", (e) => {
      if (!drag) return;
      const p = clamp01(drag.p + (drag.y - e.clientY) / drag.travel * (e.shiftKey ? 0.25 : 1));
      if (p !== position) move(p);
    });
    const end = () => {
      if (!drag) return;
      const d = drag;
      drag = null;
      if (options.onEnd) options.onEnd(db, d.from);
    };
    node.addEventListener("pointerup", end);
    node.addEventListener("pointercancel", end);
    node.addEventListener("dblclick", (e) => {
      e.stopPropagation();
      const from = db;
      setDb(0);
      if (options.onMove) options.onMove(0);
      if (options.onEnd) options.onEnd(0, from);
    });
    node.addEventListener("keydown", (e) => {
      const step = e.key === "ArrowUp" ? 1 : e.key === "ArrowDown" ? -1 : 0;
      if (!step) return;
      e.preventDefault();
      e.stopPropagation();
      move(position + step * (e.shiftKey ? 0.002 : 0.01));
      if (options.onEnd) options.onEnd(db);
    });
    node.addEventListener("click", (e) => e.stopPropagation());
    return { node, set: (v) => { if (!drag) setDb(v); }, get: () => db, dragging: () => !!drag };
  }

  // A stereo meter on a canvas: peaks 0..1 on a -60..+6 dB scale, red at clip.
  function drawMeter(canvas, left, right) {
    const g = canvas.getContext("2d");
    const w = canvas.width, h = canvas.height;
    g.fillStyle = "#111214";
    g.fillRect(0, 0, w, h);
    const scale = (peak) => (peak > 0 ? Math.max(0, Math.min(1, (20 * Math.log10(peak) + 60) / 66)) : 0);
    const half = Math.floor(w / 2);
    const bar = (x, width, peak) => {
      const height = Math.round(scale(peak) * h);
      if (height <= 0) return;
      g.fillStyle = peak >= 1 ? "#d0483e" : peak >= 0.5 ? "#c9a227" : "#25984d";
      g.fillRect(x, h - height, width, height);
    };
    bar(0, half - 1, left);
    bar(half, w - half, right);
    canvas.dataset.left = left.toFixed(4);
    canvas.dataset.right = right.toFixed(4);
  }

  const dbText = (db) => (Hub.tracks ? Hub.tracks.dbText(db) : String(Math.round(db * 10) / 10));
  const panText = (pan) => (Hub.tracks ? Hub.tracks.panText(pan) : String(pan));

  Hub.mix = { knob, fader, drawMeter, dbText, panText };

  // ---- The console --------------------------------------------------------

  let panel = null;
  let body = null;
  let dirty = true;
  let library = [];
  const strips = new Map();   // channel id (0 is Main) -> { strip, fader, pan, meter, sends, channel }
  const levels = new Map();   // channel id -> { left, right, time } as last drawn
  const pending = new Map();  // channel id -> newest peaks from "status"
  let frameAsked = false;
  let insertDrag = null;
  let justDragged = false;
  let chooserFill = null;

  function shown() { return !!panel && !panel.hidden; }

  function settings(id, values) { Hub.send("trackSettings", Object.assign({ id }, values)); }

  function channels() {
    const t = Hub.state.tracks || {};
    const list = [];
    for (const group of [t.tracks, t.fxChannels, t.busChannels])
      if (Array.isArray(group)) for (const c of group) if (c && Number.isFinite(Number(c.id)) && Number(c.id) !== 0) list.push(c);
    return list;
  }

  function findChannel(id) {
    if (id === 0) return masterChannel();
    return channels().find((c) => Number(c.id) === id) || null;
  }

  function masterChannel() {
    const m = (Hub.state.tracks && Hub.state.tracks.master) || {};
    return Object.assign({ id: 0, name: "Main", kind: "master", inserts: [] }, m, { id: 0 });
  }

  function toggle(label, name, on, title, run) {
    const b = el("button", { class: "console-toggle " + name + (on ? " on" : ""), text: label, title, "aria-pressed": String(!!on), dataset: { toggle: name } });
    b.addEventListener("click", (e) => { e.stopPropagation(); run(); });
    return b;
  }

  // The plugin chooser: the library's effects (or instruments), filtered by
  // what is typed; the one clicked is loaded into the channel.
  function choosePlugin(title, kind, pick) {
    const input = el("input", { type: "text", class: "chooser-filter", placeholder: "Search", "aria-label": "Search plugins" });
    const list = el("div", { class: "chooser-list", role: "listbox" });
    let box = null;
    const fill = () => {
      const words = input.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
      const entries = library.filter((p) => p && !p.hidden && !p.missing && (kind === "effect" ? p.kind === "effect" : p.kind === kind))
        .filter((p) => words.every((w) => (String(p.name) + " " + String(p.vendor || "") + " " + String(p.category || "")).toLowerCase().includes(w)))
        .sort((a, b) => (b.favorite ? 1 : 0) - (a.favorite ? 1 : 0) || String(a.name).localeCompare(String(b.name)));
      const rows = entries.slice(0, 300).map((p) => {
        const row = el("button", { class: "chooser-item", role: "option", dataset: { file: String(p.file || ""), id: String(p.id || "") } },
          el("span", { class: "chooser-name", text: String(p.name || "") }),
          el("span", { class: "chooser-vendor", text: [p.vendor, p.format].filter(Boolean).map(String).join(" · ") }));
        row.addEventListener("click", () => { pick(p); if (box) box.close(); });
        return row;
      });
      list.replaceChildren(...(rows.length ? rows : [el("p", { class: "empty", text: library.length ? "No plugin matches." : "The Browser has no plugins yet." })]));
    };
    input.addEventListener("input", fill);
    fill();
    // A library that comes while it's open fills it again.
    chooserFill = fill;
    box = Hub.dialog({ title, name: "plugin-chooser", content: [input, list], buttons: [{ label: "Cancel" }], onClose: () => { if (chooserFill === fill) chooserFill = null; } });
    input.focus();
    return box;
  }

  function loadInto(channelId, plugin, position, replaceInsertId) {
    Hub.send("loadPlugin", { trackId: channelId, file: String(plugin.file || ""), pluginId: String(plugin.id || ""), position, replaceInsertId });
  }

  function addInsert(channelId) {
    const c = findChannel(channelId);
    choosePlugin("Add an insert to " + String((c && c.name) || ""), "effect", (p) => loadInto(channelId, p, -1, 0));
  }

  function replaceInsert(channelId, insert) {
    choosePlugin("Replace " + String(insert.name || ""), "effect", (p) => loadInto(channelId, p, -1, Number(insert.insertId)));
  }

  function insertMenu(channelId, insert, x, y) {
    const id = Number(insert.insertId);
    Hub.showMenu([
      { label: "Open", run: () => Hub.send("openPluginScreen", { channel: channelId, slot: id }) },
      { label: insert.bypass ? "Turn On" : "Bypass", run: () => Hub.send("bypassInsert", { trackId: channelId, insertId: id, bypass: !insert.bypass }) },
      { label: "Replace…", run: () => replaceInsert(channelId, insert) },
      "-",
      { label: "Remove", run: () => Hub.send("removeInsert", { trackId: channelId, insertId: id }) },
    ], x, y);
  }

  function insertRow(channelId, insert) {
    const id = Number(insert.insertId);
    const row = el("div", { class: "console-insert" + (insert.bypass ? " bypassed" : ""), role: "listitem", dataset: { insertId: String(id), channel: String(channelId) } });
    const power = el("button", { class: "insert-power" + (insert.bypass ? "" : " on"), title: insert.bypass ? "Turn on" : "Bypass", "aria-pressed": String(!insert.bypass) });
    power.addEventListener("click", (e) => { e.stopPropagation(); Hub.send("bypassInsert", { trackId: channelId, insertId: id, bypass: !insert.bypass }); });
    const name = el("span", { class: "insert-name", text: String(insert.name || ""), title: String(insert.name || "") });
    row.append(power, name);
    row.addEventListener("click", () => { if (!justDragged) Hub.send("openPluginScreen", { channel: channelId, slot: id }); });
    row.addEventListener("contextmenu", (e) => { e.preventDefault(); e.stopPropagation(); insertMenu(channelId, insert, e.clientX, e.clientY); });
    row.addEventListener("pointerdown", (e) => startInsertDrag(e, row, channelId, id));
    return row;
  }

  // Dragging an insert: within its strip it moves, onto another strip's
  // inserts it goes there, at the gap nearest the pointer.
  function startInsertDrag(e, row, channelId, insertId) {
    if (e.button !== 0 || e.target.closest(".insert-power")) return;
    insertDrag = { row, channelId, insertId, x: e.clientX, y: e.clientY, active: false, target: null };
    window.addEventListener("pointermove", moveInsertDrag);
    window.addEventListener("pointerup", endInsertDrag);
  }

  function dropPlace(x, y) {
    const under = document.elementFromPoint(x, y);
    const list = under && under.closest(".console-inserts");
    if (!list || !panel.contains(list)) return null;
    const rows = Array.from(list.querySelectorAll(".console-insert"));
    let gap = rows.length;
    for (let i = 0; i < rows.length; ++i) {
      const box = rows[i].getBoundingClientRect();
      if (y < box.top + box.height / 2) { gap = i; break; }
    }
    return { list, channelId: Number(list.dataset.channel), gap, rows };
  }

  function clearDropMark() {
    if (!panel) return;
    panel.querySelectorAll(".drop-before, .drop-after, .drop-target").forEach((n) => n.classList.remove("drop-before", "drop-after", "drop-target"));
  }

  function moveInsertDrag(e) {
    const d = insertDrag;
    if (!d) return;
    if (!d.active && Math.hypot(e.clientX - d.x, e.clientY - d.y) < 5) return;
    d.active = true;
    d.row.classList.add("dragging");
    clearDropMark();
    const place = dropPlace(e.clientX, e.clientY);
    d.target = place;
    if (!place) return;
    place.list.classList.add("drop-target");
    if (place.gap < place.rows.length) place.rows[place.gap].classList.add("drop-before");
    else if (place.rows.length) place.rows[place.rows.length - 1].classList.add("drop-after");
  }

  function endInsertDrag(e) {
    const d = insertDrag;
    insertDrag = null;
    window.removeEventListener("pointermove", moveInsertDrag);
    window.removeEventListener("pointerup", endInsertDrag);
    if (!d || !d.active) return;
    d.row.classList.remove("dragging");
    clearDropMark();
    // The click that ends a drag opens nothing.
    justDragged = true;
    setTimeout(() => { justDragged = false; }, 0);
    const place = dropPlace(e.clientX, e.clientY);
    if (!place) return;
    if (place.channelId === d.channelId) {
      const from = place.rows.findIndex((r) => Number(r.dataset.insertId) === d.insertId);
      if (from < 0) return;
      const position = place.gap > from ? place.gap - 1 : place.gap;
      if (position !== from) Hub.send("moveInsert", { trackId: d.channelId, insertId: d.insertId, position });
    } else {
      Hub.send("transferInsert", { from: d.channelId, to: place.channelId, insertId: d.insertId, position: place.gap });
    }
  }

  function instrumentRow(c) {
    const instrument = c.instrument;
    if (!instrument || typeof instrument !== "object") return null;
    const on = !instrument.bypass;
    const row = el("div", { class: "console-instrument" + (on ? "" : " bypassed"), dataset: { slot: "0" } });
    const power = el("button", { class: "insert-power" + (on ? " on" : ""), title: on ? "Turn off" : "Turn on", "aria-pressed": String(on) });
    power.addEventListener("click", (e) => { e.stopPropagation(); Hub.send("pluginOn", { channel: Number(c.id), slot: 0, on: !on }); });
    row.append(power, el("span", { class: "insert-name", text: String(instrument.name || ""), title: String(instrument.name || "") }));
    row.addEventListener("click", () => Hub.send("openPluginScreen", { channel: Number(c.id), slot: 0 }));
    return row;
  }

  function sendRow(c, send) {
    const trackId = Number(c.id), sendId = Number(send.id);
    const row = el("div", { class: "console-send" + (send.on ? "" : " off") + (send.sidechain ? " sidechain" : ""), dataset: { sendId: String(sendId) } });
    const on = el("button", { class: "send-on" + (send.on ? " on" : ""), title: send.on ? "Turn the send off" : "Turn the send on", "aria-pressed": String(!!send.on), text: "" });
    on.addEventListener("click", (e) => { e.stopPropagation(); Hub.send("setSend", { trackId, sendId, on: !send.on }); });
    const level = knob({
      class: "send-level", label: "Send level", title: String(send.name || ""), value: Number(send.level) || 0,
      toPosition: (db) => Hub.dbToFaderPosition(db), fromPosition: (p) => Math.max(-72, Hub.faderPositionToDb(p)), reset: 0,
      text: dbText,
      onMove: (db) => Hub.send("setSend", { trackId, sendId, level: db, commit: false }),
      onEnd: (db, from) => Hub.send("setSend", { trackId, sendId, level: db, commit: true, from }),
    });
    const name = el("span", { class: "send-name", text: String(send.name || ""), title: String(send.name || "") });
    row.append(on, name, level.node);
    row.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      Hub.showMenu([{ label: "Remove Send", run: () => Hub.send("removeSend", { trackId, sendId }) }], e.clientX, e.clientY);
    });
    return row;
  }

  function addSendMenu(c, x, y) {
    const t = Hub.state.tracks || {};
    const fx = (Array.isArray(t.fxChannels) ? t.fxChannels : []).filter((f) => f && Number(f.id) !== Number(c.id));
    const items = fx.map((f) => ({ label: String(f.name || ""), run: () => Hub.send("addSend", { trackId: Number(c.id), target: Number(f.id), slot: 0, sidechain: false }) }));
    // Sidechain inputs of plugins on other channels.
    const keys = (Array.isArray(t.sidechainTargets) ? t.sidechainTargets : []).filter((k) => k && Number(k.channel) !== Number(c.id));
    if (keys.length) items.push("-");
    for (const k of keys) {
      items.push({ label: "Sidechain: " + String(k.name || "") + " · " + String(k.channelName || ""),
        run: () => Hub.send("addSend", { trackId: Number(c.id), target: Number(k.channel), slot: Number(k.slot), sidechain: true }) });
    }
    if (items.length) items.push("-");
    items.push({ label: "New FX Channel", run: () => Hub.send("addFxChannel", { from: Number(c.id) }) });
    Hub.showMenu(items, x, y);
  }

  function strip(c, selected, selection) {
    const id = Number(c.id);
    const master = id === 0;
    const kind = master ? "master" : String(c.kind || "");
    const node = el("div", { class: "console-strip kind-" + kind + (id === selected ? " current" : "") + (selection.has(id) ? " selected" : "") + (c.frozen ? " frozen" : ""), role: "group", "aria-label": String(c.name || ""), dataset: { id: String(id), kind } });
    const colour = /^#[0-9A-Fa-f]{6}$/.test(String(c.colour || "")) ? String(c.colour) : "";
    const top = el("div", { class: "strip-colour" });
    if (colour) top.style.background = colour;
    const name = el("div", { class: "strip-name", text: master ? "Main" : String(c.name || ""), title: master ? "Main" : String(c.name || "") });
    if (!master) name.addEventListener("click", (e) => { if (Hub.selection) Hub.selection.click(id, e); else Hub.send("selectTrack", { id }); });
    name.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      Hub.showMenu([
        { label: "Show FX Chain", run: () => { if (Hub.fxChain) Hub.fxChain.show(id); } },
        { label: "Add Insert…", run: () => addInsert(id) },
      ], e.clientX, e.clientY);
    });

    const inserts = el("div", { class: "console-inserts", role: "list", dataset: { channel: String(id) } });
    const instrument = master ? null : instrumentRow(c);
    for (const insert of Array.isArray(c.inserts) ? c.inserts : []) if (insert && Number.isFinite(Number(insert.insertId))) inserts.append(insertRow(id, insert));
    const add = el("button", { class: "insert-add", text: "+ Insert", title: "Add an insert" });
    add.addEventListener("click", (e) => { e.stopPropagation(); addInsert(id); });

    const sends = el("div", { class: "console-sends" });
    const sendKnobs = new Map();
    if (!master) {
      for (const send of Array.isArray(c.sends) ? c.sends : []) if (send && Number.isFinite(Number(send.id))) sends.append(sendRow(c, send));
      if (kind !== "fx") {
        const addSend = el("button", { class: "send-add", text: "+ Send", title: "Add a send" });
        addSend.addEventListener("click", (e) => { e.stopPropagation(); const box = addSend.getBoundingClientRect(); addSendMenu(c, box.left, box.bottom); });
        sends.append(addSend);
      }
    }

    let pan = null;
    const panLine = el("div", { class: "strip-pan" });
    if (!master) {
      const panLabel = el("span", { class: "pan-text", text: panText(c.pan) });
      pan = knob({
        class: "pan", label: "Pan", title: "Pan", value: Number(c.pan) || 0, min: -1, max: 1, reset: 0,
        fromPosition: (p) => Math.round((p * 2 - 1) * 100) / 100, text: panText,
        onMove: (v) => { panLabel.textContent = panText(v); settings(id, { pan: v }); },
      });
      pan.label = panLabel;
      panLine.append(pan.node, panLabel);
    }

    const buttons = el("div", { class: "strip-buttons" });
    if (master) {
      buttons.append(toggle("M", "mute", c.mute, "Mute Main", () => Hub.send("masterSettings", { volume: volume.get(), mute: !c.mute })));
    } else {
      buttons.append(
        toggle("M", "mute", c.mute, "Mute", () => settings(id, { mute: !c.mute })),
        toggle("S", "solo", c.solo, "Solo", () => settings(id, { solo: !c.solo })));
      if (kind === "instrument" || kind === "audio") buttons.append(toggle("●", "recordArm", c.recordArm, "Record arm", () => settings(id, { recordArm: !c.recordArm })));
    }

    const volumeText = el("div", { class: "volume-text", text: dbText(c.volume) });
    const volume = fader({
      label: master ? "Main volume" : "Volume", value: Number(c.volume) || 0,
      onMove: (db) => {
        volumeText.textContent = dbText(db);
        if (master) Hub.send("masterSettings", { volume: db, mute: !!c.mute });
        else settings(id, { volume: db });
      },
    });
    const meter = el("canvas", { class: "strip-meter", width: 8, height: 160, dataset: { id: String(id), left: "0", right: "0" } });
    const level = levels.get(id);
    if (level) drawMeter(meter, level.left, level.right);

    node.append(...[top, name, instrument, inserts, add, sends, panLine, buttons].filter(Boolean),
      el("div", { class: "strip-fader" }, volume.node, meter), volumeText);
    if (c.message) node.append(el("div", { class: "strip-message", text: String(c.message), title: String(c.message) }));
    else if (c.loading) node.append(el("div", { class: "strip-loading", text: "Loading " + String(c.loading) + "…" }));
    strips.set(id, { node, fader: volume, volumeText, pan, meter, sendKnobs, channel: c });
    return node;
  }

  // What a strip shows, so a new "tracks" redraws only the strips it changed.
  function signature(c, selected, selection) {
    const id = Number(c.id);
    const plugin = (p) => (p && typeof p === "object" ? [p.insertId, p.name, !!p.bypass] : null);
    return JSON.stringify([id, c.name, c.colour, c.kind, !!c.mute, !!c.solo, !!c.recordArm, Number(c.volume) || 0, Number(c.pan) || 0,
      !!c.frozen, c.message || "", c.loading || "", plugin(c.instrument), (Array.isArray(c.inserts) ? c.inserts : []).map(plugin),
      (Array.isArray(c.sends) ? c.sends : []).map((x) => x && [x.id, x.name, x.level, !!x.on, !!x.sidechain]),
      id === selected, selection.has(id), id === 0 ? 0 : fxNames]);
  }
  let fxNames = "";
  let rowNode = null, stripsNode = null, mainSlot = null, noteNode = null;

  function draw() {
    if (!body) return;
    if (!shown()) { dirty = true; return; }
    dirty = false;
    const t = Hub.state.tracks || {};
    const selected = Number(t.selected);
    const selection = new Set(Hub.state.selection || []);
    fxNames = (Array.isArray(t.fxChannels) ? t.fxChannels : []).map((f) => f && f.id + ":" + f.name).join(",");
    const old = new Map(strips);
    strips.clear();
    const build = (c) => {
      const id = Number(c.id);
      const sig = signature(c, selected, selection);
      const was = old.get(id);
      if (was && was.sig === sig) { strips.set(id, Object.assign(was, { channel: c })); return was.node; }
      const node = strip(c, selected, selection);
      strips.get(id).sig = sig;
      return node;
    };
    const nodes = channels().map(build);
    if (!nodes.length) nodes.push(el("p", { class: "empty", text: "No tracks yet." }));
    const main = build(masterChannel());
    main.classList.add("console-main");
    if (!rowNode) {
      stripsNode = el("div", { class: "console-strips" });
      mainSlot = el("div", { class: "console-spacer" });
      rowNode = el("div", { class: "console-row" }, stripsNode, mainSlot);
      body.append(rowNode);
    }
    // Only what moved is put in again.
    const current = Array.from(stripsNode.children);
    if (current.length !== nodes.length || current.some((n, i) => n !== nodes[i])) stripsNode.replaceChildren(...nodes);
    if (mainSlot.nextSibling !== main) {
      if (mainSlot.nextSibling) mainSlot.nextSibling.remove();
      rowNode.append(main);
    }
    for (const id of Array.from(levels.keys())) if (!strips.has(id)) levels.delete(id);
    if (noteNode) { noteNode.remove(); noteNode = null; }
    if (t.boardMixing) {
      noteNode = el("div", { class: "console-note", text: "The Vodivu Divod mixes this song: the inserts, sends and Main here are left out." });
      body.prepend(noteNode);
    }
  }

  // Meters: "status" keeps the newest peaks; one frame draws them, falling
  // back smoothly between peaks.
  function frame() {
    frameAsked = false;
    if (!shown()) { pending.clear(); return; }
    const now = performance.now();
    const ids = new Set([...pending.keys(), ...levels.keys()]);
    for (const id of ids) {
      const ui = strips.get(id);
      if (!ui) continue;
      const fresh = pending.get(id);
      const peak = fresh || { left: 0, right: 0 };
      // The peaks the last status brought, as drawn from.
      if (fresh) { ui.meter.dataset.peakLeft = String(fresh.left); ui.meter.dataset.peakRight = String(fresh.right); }
      const last = levels.get(id) || { left: 0, right: 0, time: now };
      const keep = Math.pow(0.5, Math.max(0, now - last.time) / 300);
      let left = Math.max(peak.left, last.left * keep), right = Math.max(peak.right, last.right * keep);
      if (left < 0.0005) left = 0;
      if (right < 0.0005) right = 0;
      if (left === 0 && right === 0 && last.left === 0 && last.right === 0) { levels.delete(id); continue; }
      levels.set(id, { left, right, time: now });
      drawMeter(ui.meter, left, right);
    }
    pending.clear();
    if (levels.size) askFrame();
  }

  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(frame);
  }

  Hub.on("status", (status) => {
    if (!status || !shown()) return;
    const meters = Array.isArray(status.trackMeters) ? status.trackMeters : [];
    for (let i = 0; i < meters.length; ++i) {
      const m = meters[i];
      const id = Number(m.id);
      const ui = strips.get(id);
      if (!ui) continue;
      const left = Number(m.left) || 0, right = Number(m.right) || 0;
      const was = pending.get(id);
      pending.set(id, was ? { left: Math.max(was.left, left), right: Math.max(was.right, right) } : { left, right });
      if (m.volume !== undefined && !ui.fader.dragging()) { ui.fader.set(m.volume); ui.volumeText.textContent = dbText(m.volume); }
      if (m.pan !== undefined && ui.pan && !ui.pan.dragging()) { ui.pan.set(m.pan); ui.pan.label.textContent = panText(m.pan); }
    }
    const main = strips.get(0);
    if (main) {
      const was = pending.get(0);
      const left = Number(status.peakLeft) || 0, right = Number(status.peakRight) || 0;
      pending.set(0, was ? { left: Math.max(was.left, left), right: Math.max(was.right, right) } : { left, right });
      if (status.masterVolume !== undefined && !main.fader.dragging()) { main.fader.set(status.masterVolume); main.volumeText.textContent = dbText(status.masterVolume); }
    }
    askFrame();
  });

  function show(on) {
    if (!panel) return false;
    const now = Hub.showDocked("console", on);
    Hub.saveView();
    return now;
  }

  Hub.on("tracks", () => { dirty = true; if (shown()) draw(); });
  Hub.on("library", (lib) => { library = lib && Array.isArray(lib.entries) ? lib.entries : []; if (chooserFill) chooserFill(); });
  Hub.on("selection", () => {
    const selection = new Set(Hub.state.selection || []);
    for (const [id, ui] of strips) ui.node.classList.toggle("selected", selection.has(id));
  });
  Hub.on("docked", (d) => { if (d && d.name === "console" && d.shown && dirty) draw(); });
  Hub.on("view", () => {
    const docks = Hub.view.docks || {};
    if (panel && docks.bottom === "console" && !shown()) Hub.showDocked("console", true);
  });

  Hub.command("toggleConsole", () => show());

  // The View menu gains the console's item, after what it already lists.
  const viewMenu = Hub.menus.view;
  Hub.menu("view", viewMenu ? viewMenu.label : "View", () => {
    const items = viewMenu ? viewMenu.items() : [];
    return items.concat(["-", { label: "Console", command: "toggleConsole", checked: shown() }]);
  });

  Hub.on("ready", () => {
    panel = Hub.dockPanel("console", "bottom");
    panel.classList.add("console-panel");
    panel.setAttribute("aria-label", "Console");
    body = el("div", { class: "console-body" });
    panel.append(body);
    const docks = Hub.view.docks || {};
    if (docks.bottom === "console") Hub.showDocked("console", true);
    draw();
  });

  Hub.console = { shown, show, addInsert, replaceInsert, choosePlugin, strips: () => Array.from(strips.keys()) };
})();
