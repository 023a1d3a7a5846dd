// The track list: a header per track, FX channel and bus with its name,
// colour, buttons, fader, pan and meter, and Main's strip below. Drawn from
// "tracks"; the meters from "status"; changes go out as "trackSettings".
(function () {
  "use strict";
  const { el } = Hub;
  const rows = new Map();     // track id -> { row, meter, volume, pan, ... }
  const levels = new Map();   // track id -> falling meter values
  let masterUi = null;
  let deferred = null;
  let editing = false;

  function option(name, fallback) {
    const options = (Hub.state.settings && Hub.state.settings.trackOptions) || {};
    return typeof options[name] === "boolean" ? options[name] : fallback;
  }

  function dbText(db) {
    const v = Number(db);
    if (!(v > -71.95)) return "-inf";
    const a = Math.abs(v) < 0.05 ? 0 : Math.round(v * 10) / 10;
    return (a > 0 ? "+" : "") + a.toFixed(1);
  }

  function panText(pan) {
    const v = Math.round(Math.min(1, Math.max(-1, Number(pan) || 0)) * 100);
    return v === 0 ? "C" : v < 0 ? "L" + -v : "R" + v;
  }

  // The fader is a 0..1000 slider over the fader law's travel.
  function faderToDb(value) { return Math.max(-72, Hub.faderPositionToDb(Number(value) / 1000)); }
  function dbToFader(db) { return Math.round(Hub.dbToFaderPosition(db) * 1000); }

  function send(id, settings) { Hub.send("trackSettings", Object.assign({ id }, settings)); }

  function toggleButton(label, name, on, title, run) {
    const b = el("button", { class: "track-toggle " + name + (on ? " on" : ""), text: label, title, "aria-pressed": String(!!on), dataset: { toggle: name } });
    b.addEventListener("click", (e) => { e.stopPropagation(); run(e); });
    return b;
  }

  function kindLabel(kind) {
    return { instrument: "Instrument", audio: "Audio", fx: "FX", bus: "Bus" }[kind] || "";
  }

  function startRename(track, nameNode) {
    editing = true;
    const input = el("input", { class: "rename", type: "text", value: String(track.name || ""), "aria-label": "Track name" });
    let done = false;
    const finish = (keep) => {
      if (done) return;
      done = true;
      editing = false;
      const name = input.value.trim();
      if (keep && name && name !== track.name) send(track.id, { name });
      input.replaceWith(nameNode);
      if (deferred) { const t = deferred; deferred = null; draw(t); }
    };
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") finish(true);
      else if (e.key === "Escape") finish(false);
    });
    input.addEventListener("blur", () => finish(true));
    input.addEventListener("click", (e) => e.stopPropagation());
    nameNode.replaceWith(input);
    input.focus();
    input.select();
  }
  Hub.renameTrack = (id) => {
    const ui = rows.get(Number(id));
    if (ui) startRename(ui.track, ui.name);
  };

  function header(track, selection, selected) {
    const kind = String(track.kind || "");
    const row = el("div", {
      class: "track kind-" + kind + (selection.has(track.id) ? " selected" : "") + (track.id === selected ? " current" : "") + (track.frozen ? " frozen" : ""),
      role: "listitem",
      dataset: { id: String(track.id), kind },
    });
    if (option("colorizeTracks", false) && track.colour) row.style.setProperty("--track-colour", String(track.colour));
    const swatch = el("span", { class: "colour" });
    if (/^#[0-9A-Fa-f]{6}$/.test(String(track.colour || ""))) swatch.style.background = track.colour;
    const number = el("span", { class: "number", text: track.number > 0 ? String(track.number) : "" });
    number.hidden = !option("showTrackNumbers", true);
    const name = el("span", { class: "name", text: String(track.name || ""), title: String(track.name || "") });
    name.addEventListener("dblclick", (e) => { e.stopPropagation(); startRename(track, name); });

    const buttons = el("span", { class: "buttons" },
      toggleButton("M", "mute", track.mute, "Mute", () => send(track.id, { mute: !track.mute })),
      toggleButton("S", "solo", track.solo, "Solo", () => send(track.id, { solo: !track.solo })));
    if (kind === "instrument" || kind === "audio") {
      buttons.append(
        toggleButton("●", "recordArm", track.recordArm, "Record arm", () => send(track.id, { recordArm: !track.recordArm })),
        toggleButton("I", "monitor", track.monitor, "Monitor", () => send(track.id, { monitor: !track.monitor })));
    }

    const volume = el("input", { class: "volume", type: "range", min: 0, max: 1000, step: 1, "aria-label": "Volume", value: String(dbToFader(track.volume)) });
    const volumeText = el("span", { class: "volume-text", text: dbText(track.volume) });
    volume.addEventListener("input", () => {
      const db = faderToDb(volume.value);
      volumeText.textContent = dbText(db);
      send(track.id, { volume: db });
    });
    volume.addEventListener("dblclick", () => { volume.value = String(dbToFader(0)); volumeText.textContent = dbText(0); send(track.id, { volume: 0 }); });
    const pan = el("input", { class: "pan", type: "range", min: -100, max: 100, step: 1, "aria-label": "Pan", value: String(Math.round((Number(track.pan) || 0) * 100)) });
    const panLabel = el("span", { class: "pan-text", text: panText(track.pan) });
    pan.addEventListener("input", () => {
      const value = Number(pan.value) / 100;
      panLabel.textContent = panText(value);
      send(track.id, { pan: value });
    });
    pan.addEventListener("dblclick", () => { pan.value = "0"; panLabel.textContent = panText(0); send(track.id, { pan: 0 }); });
    for (const control of [volume, pan]) control.addEventListener("click", (e) => e.stopPropagation());

    const meter = el("canvas", { class: "meter", width: 6, height: 40, dataset: { id: String(track.id) } });
    const plugin = track.instrument && track.instrument.name ? String(track.instrument.name) : "";
    const details = el("div", { class: "details" },
      el("span", { class: "kind", text: kindLabel(kind) }),
      plugin ? el("span", { class: "instrument", text: plugin }) : null,
      track.loading ? el("span", { class: "loading", text: "Loading " + String(track.loading) + "…" }) : null,
      track.message ? el("span", { class: "message", text: String(track.message) }) : null,
      track.choir ? el("span", { class: "choir-mark", text: "Choir" }) : null,
      track.frozen ? el("span", { class: "frozen-mark", text: "Frozen" }) : null);

    row.append(swatch, el("div", { class: "head" }, el("div", { class: "title" }, number, name), buttons, details),
      el("div", { class: "mix" }, el("div", { class: "fader-line" }, volume, volumeText), el("div", { class: "pan-line" }, pan, panLabel)),
      meter);
    row.addEventListener("click", (e) => Hub.selection.click(track.id, e));
    row.draggable = true;
    row.addEventListener("dragstart", (e) => {
      if (!Hub.selection.get().includes(track.id)) Hub.selection.click(track.id, {});
      dragging = true;
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", "");
    });
    row.addEventListener("dragend", () => { dragging = false; clearDropMarks(); });
    row.addEventListener("dragover", (e) => {
      if (!dragging) return;
      e.preventDefault();
      clearDropMarks();
      row.classList.add(dropBelow(row, e) ? "drop-below" : "drop-above");
    });
    row.addEventListener("drop", (e) => {
      if (!dragging) return;
      e.preventDefault();
      const below = dropBelow(row, e);
      clearDropMarks();
      dragging = false;
      moveSelectionTo(track.id, below);
    });
    row.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      if (!Hub.selection.get().includes(track.id)) Hub.selection.click(track.id, {});
      else Hub.selection.set(Hub.selection.get(), track.id);
      Hub.emit("trackMenu", { track, x: e.clientX, y: e.clientY });
    });
    rows.set(track.id, { row, meter, volume, volumeText, pan, panLabel, track, name });
    return row;
  }

  // Moving the selected tracks by dragging: they go before the row they are
  // dropped on, or after it when dropped on its lower half.
  let dragging = false;

  function dropBelow(row, e) {
    const box = row.getBoundingClientRect();
    return e.clientY > box.top + box.height / 2;
  }

  function clearDropMarks() {
    document.querySelectorAll("#track-list .drop-above, #track-list .drop-below")
      .forEach((n) => n.classList.remove("drop-above", "drop-below"));
  }

  function moveSelectionTo(targetId, below) {
    const order = Array.from(rows.keys());
    const moved = Hub.selection.inOrder();
    if (!moved.length) return;
    let at = order.indexOf(targetId) + (below ? 1 : 0);
    while (at < order.length && moved.includes(order[at])) ++at;
    const before = at < order.length ? order[at] : 0;
    if (moved.includes(before)) return;
    Hub.send("moveTracks", { ids: moved, before });
  }

  function masterStrip(master) {
    const strip = document.getElementById("master-strip");
    if (!strip) return;
    const m = master || {};
    let mute = !!m.mute;
    const volume = el("input", { class: "volume", type: "range", min: 0, max: 1000, step: 1, "aria-label": "Main volume", value: String(dbToFader(m.volume)) });
    const text = el("span", { class: "volume-text", text: dbText(m.volume) });
    const muteButton = toggleButton("M", "mute", mute, "Mute Main", () => {
      mute = !mute;
      Hub.send("masterSettings", { volume: faderToDb(volume.value), mute });
    });
    volume.addEventListener("input", () => {
      const db = faderToDb(volume.value);
      text.textContent = dbText(db);
      Hub.send("masterSettings", { volume: db, mute });
    });
    volume.addEventListener("dblclick", () => { volume.value = String(dbToFader(0)); text.textContent = dbText(0); Hub.send("masterSettings", { volume: 0, mute }); });
    const meter = el("canvas", { class: "meter", width: 6, height: 40, dataset: { id: "0" } });
    strip.replaceChildren(el("div", { class: "track master", dataset: { id: "0", kind: "master" } },
      el("span", { class: "colour" }),
      el("div", { class: "head" }, el("div", { class: "title" }, el("span", { class: "name", text: "Main" })), el("span", { class: "buttons" }, muteButton),
        m.message ? el("div", { class: "details" }, el("span", { class: "message", text: String(m.message) })) : null),
      el("div", { class: "mix" }, el("div", { class: "fader-line" }, volume, text)),
      meter));
    masterUi = { volume, text, meter };
  }

  function draw(tracks) {
    if (editing) { deferred = tracks; return; }
    const list = document.getElementById("track-list");
    if (!list) return;
    const t = tracks || {};
    rows.clear();
    const selection = new Set(Hub.state.selection || []);
    const selected = Number(t.selected);
    const groups = [["tracks", t.tracks], ["fx", t.fxChannels], ["bus", t.busChannels]];
    const nodes = [];
    for (const [name, channels] of groups) {
      if (!Array.isArray(channels) || !channels.length) continue;
      if (name !== "tracks") nodes.push(el("div", { class: "track-group-title", text: name === "fx" ? "FX channels" : "Buses" }));
      for (const track of channels) if (track && Number.isFinite(Number(track.id))) nodes.push(header(track, selection, selected));
    }
    if (!nodes.length) nodes.push(el("p", { class: "empty", text: "No tracks yet." }));
    list.replaceChildren(...nodes);
    masterStrip(t.master);
    for (const id of Array.from(levels.keys())) if (id !== 0 && !rows.has(id)) levels.delete(id);
  }

  function drawMeter(canvas, level) {
    const g = canvas.getContext("2d");
    const w = canvas.width, h = canvas.height;
    g.fillStyle = "#111214";
    g.fillRect(0, 0, w, h);
    const scale = (peak) => (peak > 0 ? Math.max(0, Math.min(1, (20 * Math.log10(peak) + 60) / 66)) : 0);
    const half = Math.floor(w / 2);
    const lh = Math.round(scale(level.left) * h), rh = Math.round(scale(level.right) * h);
    g.fillStyle = level.left >= 1 ? "#d0483e" : "#25984d";
    g.fillRect(0, h - lh, half, lh);
    g.fillStyle = level.right >= 1 ? "#d0483e" : "#25984d";
    g.fillRect(half, h - rh, w - half, rh);
    canvas.dataset.left = level.left.toFixed(4);
    canvas.dataset.right = level.right.toFixed(4);
  }

  function fall(id, left, right, now) {
    const level = levels.get(id) || { left: 0, right: 0, time: now };
    const keep = Math.pow(0.5, Math.max(0, now - level.time) / 300);
    level.left = Math.max(Number(left) || 0, level.left * keep);
    level.right = Math.max(Number(right) || 0, level.right * keep);
    level.time = now;
    levels.set(id, level);
    return level;
  }

  Hub.on("status", (status) => {
    if (!status) return;
    const now = performance.now();
    for (const m of Array.isArray(status.trackMeters) ? status.trackMeters : []) {
      const ui = rows.get(Number(m.id));
      if (!ui) continue;
      drawMeter(ui.meter, fall(Number(m.id), m.left, m.right, now));
      if (m.volume !== undefined && document.activeElement !== ui.volume) {
        ui.volume.value = String(dbToFader(m.volume));
        ui.volumeText.textContent = dbText(m.volume);
      }
      if (m.pan !== undefined && document.activeElement !== ui.pan) {
        ui.pan.value = String(Math.round((Number(m.pan) || 0) * 100));
        ui.panLabel.textContent = panText(m.pan);
      }
    }
    if (masterUi) {
      drawMeter(masterUi.meter, fall(0, status.peakLeft, status.peakRight, now));
      if (status.masterVolume !== undefined && document.activeElement !== masterUi.volume) {
        masterUi.volume.value = String(dbToFader(status.masterVolume));
        masterUi.text.textContent = dbText(status.masterVolume);
      }
    }
  });

  Hub.on("tracks", draw);
  Hub.on("selection", () => {
    const selection = new Set(Hub.state.selection || []);
    for (const [id, ui] of rows) ui.row.classList.toggle("selected", selection.has(id));
  });
  Hub.on("settings", () => { if (Hub.state.tracks) draw(Hub.state.tracks); });

  Hub.command("addTrack", () => Hub.send("addTrack", { kind: "instrument" }));
  Hub.command("addAudioTrack", () => Hub.send("addTrack", { kind: "audio" }));

  Hub.menu("track", "Track", () => [
    { label: "Add Instrument Track", command: "addTrack" },
    { label: "Add Audio Track", command: "addAudioTrack" },
    { label: "Add Bus for Selected Channels", command: "addBus" },
    { label: "Add Session Players…", command: "sessionPlayers" },
    "-",
    { label: "Rename", command: "renameTrack" },
    { label: "Duplicate", command: "duplicateTracks" },
    { label: "Duplicate Without Content", command: "duplicateTracksBasic" },
    { label: "Copy", command: "copyTracks" },
    { label: "Cut", command: "cutTracks" },
    { label: Hub.selection.clipboard() ? `Paste ${Hub.selection.clipboard()} Track${Hub.selection.clipboard() > 1 ? "s" : ""}` : "Paste", command: "pasteTracks" },
    { label: "Remove", command: "removeTracks" },
    "-",
    { label: "Move Up", command: "moveTracksUp" },
    { label: "Move Down", command: "moveTracksDown" },
    { label: "Select All", command: "selectAllTracks" },
  ]);

  Hub.on("ready", () => {
    const bar = document.getElementById("track-toolbar");
    if (bar) {
      const add = (label, command, cls) => {
        const b = el("button", { class: cls, text: label, dataset: { command } });
        b.addEventListener("click", () => Hub.run(command));
        return b;
      };
      bar.replaceChildren(add("+ Instrument", "addTrack", "add-instrument"), add("+ Audio", "addAudioTrack", "add-audio"),
        add("+ Bus", "addBus", "add-bus"), add("Options", "trackOptions", "track-options"));
    }
    draw(Hub.state.tracks || {});
  });

  Hub.tracks = { dbText, panText, faderToDb, dbToFader };
})();
