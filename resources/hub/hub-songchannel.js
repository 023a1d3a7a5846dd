// The song channel lane above the tracks: the tempo curve, and a row of
// time signature, key and chord marks, all from "songChannel". Every edit
// sends the whole changed map back as "setSongChannel" with its undo name.
(function () {
  "use strict";
  const { el } = Hub;

  const tempoHeight = 40, markHeight = 18;
  const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  const defaultScales = ["major", "minor", "dorian", "phrygian", "lydian", "mixolydian", "locrian", "harmonic minor",
    "melodic minor", "major pentatonic", "minor pentatonic", "blues", "chromatic"];

  const ui = {};
  let state = { map: { tempos: [[0, 120, false]], signatures: [[0, 4, 4]], keys: [] }, mainAutomation: [], scales: defaultScales };
  let transport = {};
  let range = null;      // the tempo axis, held still while a gesture runs
  let gesture = null;
  let marks = [];        // { kind, index, x, w, text }
  let points = [];       // { index, x, y, ppq, bpm }
  let context = { ppq: 0, bar: 0, kind: "", index: -1 };
  let queued = false;

  function A() { return Hub.arrange; }

  // ---- the map ---------------------------------------------------------

  function copyMap() {
    const m = state.map || {};
    const list = (v) => (Array.isArray(v) ? v.filter(Array.isArray).map((e) => e.slice()) : []);
    const result = { tempos: list(m.tempos), signatures: list(m.signatures), keys: list(m.keys) };
    if (Array.isArray(m.chords)) result.chords = list(m.chords);
    return result;
  }

  function tempos() {
    const list = copyMap().tempos.map((t) => [Math.max(0, Number(t[0]) || 0), Number(t[1]) || 120, !!t[2]]);
    list.sort((a, b) => a[0] - b[0]);
    if (!list.length) list.push([0, Number(transport.bpm) || 120, false]);
    return list;
  }

  function send(map, name) {
    map.tempos.sort((a, b) => a[0] - b[0]);
    map.signatures.sort((a, b) => a[0] - b[0]);
    map.keys.sort((a, b) => a[0] - b[0]);
    if (map.chords) map.chords.sort((a, b) => a[0] - b[0]);
    state = Object.assign({}, state, { map });
    redraw();
    // The arrangement's bars follow the edit at once; the program's answer
    // ("songChannel") confirms it or puts the song's own map back.
    Hub.emit("songChannelEdit", { map });
    Hub.send("setSongChannel", { map, name });
  }

  function bpmRange() {
    if (range) return range;
    const list = tempos();
    let lo = Math.min(...list.map((t) => t[1])), hi = Math.max(...list.map((t) => t[1]));
    lo = Math.max(20, Math.floor((lo - 20) / 10) * 10);
    hi = Math.min(250, Math.ceil((hi + 20) / 10) * 10);
    if (hi - lo < 40) { lo = Math.max(20, lo - 20); hi = Math.min(250, hi + 20); }
    return { lo, hi };
  }

  function yOfBpm(bpm) {
    const { lo, hi } = bpmRange();
    return 3 + (1 - (bpm - lo) / (hi - lo)) * (tempoHeight - 6);
  }
  function bpmAt(y) {
    const { lo, hi } = bpmRange();
    const bpm = lo + (1 - (y - 3) / (tempoHeight - 6)) * (hi - lo);
    return Math.round(Math.max(20, Math.min(250, bpm)) * 100) / 100;
  }

  function rootName(root) {
    const r = Number(root);
    return Number.isInteger(r) && r >= 0 && r < 12 ? noteNames[r] : "?";
  }

  function chordName(c) {
    const quality = String(c[2] === undefined ? "" : c[2]);
    const plain = quality === "" || quality === "maj" || quality === "major";
    const bass = c.length > 3 ? Number(c[3]) : -1;
    return rootName(c[1]) + (plain ? "" : quality === "min" || quality === "minor" ? "m" : quality)
      + (bass >= 0 && bass < 12 && bass !== Number(c[1]) ? "/" + noteNames[bass] : "");
  }

  // ---- drawing ---------------------------------------------------------

  function redraw() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(draw);
  }

  const css = (name, fallback) => Hub.lookColour(name, fallback);

  function draw() {
    queued = false;
    if (!ui.canvas || !A()) return;
    const canvas = ui.canvas;
    const w = Math.max(1, canvas.clientWidth), h = tempoHeight + markHeight;
    const g = Hub.fitCanvas(canvas, w, h);
    g.fillStyle = css("--panel", "#2b2d31");
    g.fillRect(0, 0, w, h);
    g.fillStyle = "rgba(0, 0, 0, 0.25)";
    g.fillRect(0, tempoHeight, w, markHeight);
    const from = A().ppqAt(0), to = A().ppqAt(w);
    A().eachGridLine(from, to, A().gridStep(from), (p, isBar) => {
      if (!isBar) return;
      g.fillStyle = "rgba(255, 255, 255, 0.07)";
      g.fillRect(Math.round(A().xOf(p)), 0, 1, h);
    });

    // The tempo curve: steps, or lines where a change ramps to the next.
    const list = gesture && gesture.preview ? gesture.preview : tempos();
    const accent = css("--accent", "#25984d");
    points = list.map((t, index) => ({ index, ppq: t[0], bpm: t[1], x: A().xOf(t[0]), y: yOfBpm(t[1]) }));
    g.strokeStyle = accent;
    g.lineWidth = 1.5;
    g.beginPath();
    g.moveTo(Math.min(0, points[0].x), points[0].y);
    points.forEach((p, i) => {
      const next = points[i + 1];
      g.lineTo(p.x, p.y);
      if (next) g.lineTo(next.x, list[i][2] ? next.y : p.y);
      else g.lineTo(w, p.y);
    });
    g.stroke();
    g.lineWidth = 1;
    g.font = "10px system-ui, sans-serif";
    g.textBaseline = "bottom";
    for (const p of points) {
      if (p.x < -20 || p.x > w + 20) continue;
      g.fillStyle = accent;
      g.fillRect(p.x - 3, p.y - 3, 6, 6);
      g.fillStyle = css("--ink", "#d6d7d9");
      g.fillText(String(Math.round(p.bpm * 100) / 100), p.x + 5, Math.max(12, p.y - 2));
    }
    if (gesture && gesture.type === "draw" && gesture.path.length > 1) {
      g.strokeStyle = "#ffffff";
      g.beginPath();
      gesture.path.forEach((q, i) => (i ? g.lineTo(A().xOf(q[0]), yOfBpm(q[1])) : g.moveTo(A().xOf(q[0]), yOfBpm(q[1]))));
      g.stroke();
    }

    // The marks: signatures and keys at their bars, chords at their places.
    const map = state.map || {};
    marks = [];
    const add = (kind, index, ppq, text) => {
      g.font = "11px system-ui, sans-serif";
      const x = A().xOf(ppq), tw = g.measureText(text).width + 8;
      marks.push({ kind, index, x, w: tw, text, ppq });
    };
    (Array.isArray(map.signatures) ? map.signatures : []).forEach((s, i) => Array.isArray(s) && add("signature", i, A().barToPpq(Number(s[0]) || 0), `${s[1]}/${s[2]}`));
    (Array.isArray(map.keys) ? map.keys : []).forEach((k, i) => Array.isArray(k) && add("key", i, A().barToPpq(Number(k[0]) || 0), `${rootName(k[1])} ${String(k[2] || "")}`.trim()));
    (Array.isArray(map.chords) ? map.chords : []).forEach((c, i) => Array.isArray(c) && add("chord", i, gesture && gesture.type === "chord" && gesture.index === i ? gesture.ppq : Number(c[0]) || 0, chordName(c)));
    // Marks at the same place sit side by side.
    marks.sort((a, b) => a.x - b.x);
    let right = -Infinity;
    for (const m of marks) { if (m.x < right) m.x = right; right = m.x + m.w + 2; }
    const colours = { signature: "#c9a227", key: "#2f7fd6", chord: "#8a55d1" };
    g.textBaseline = "middle";
    for (const m of marks) {
      if (m.x > w || m.x + m.w < 0) continue;
      g.fillStyle = colours[m.kind];
      g.fillRect(m.x, tempoHeight + 2, m.w, markHeight - 4);
      g.fillStyle = "#ffffff";
      g.fillText(m.text, m.x + 4, tempoHeight + markHeight / 2);
    }
    g.fillStyle = css("--ink-dim", "rgba(214,215,217,0.6)");
    g.textBaseline = "top";
    g.fillText("Tempo", w - 40, 2);
    g.fillStyle = "rgba(0, 0, 0, 0.35)";
    g.fillRect(0, h - 1, w, 1);
  }

  // ---- gestures --------------------------------------------------------

  function at(e) {
    const box = ui.canvas.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  function pointAt(x, y) {
    return points.find((p) => Math.abs(p.x - x) <= 5 && Math.abs(p.y - y) <= 6) || null;
  }
  function markAt(x, y) {
    if (y < tempoHeight) return null;
    for (let i = marks.length - 1; i >= 0; --i) if (x >= marks[i].x && x < marks[i].x + marks[i].w) return marks[i];
    return null;
  }

  function onDown(e) {
    if (e.button !== 0) return;
    const p = at(e);
    range = bpmRange();
    const hitPoint = p.y < tempoHeight ? pointAt(p.x, p.y) : null;
    const mark = markAt(p.x, p.y);
    if (hitPoint) {
      gesture = { type: "point", ppq: hitPoint.ppq, x0: p.x, moved: false, preview: null };
    } else if (mark && mark.kind === "chord") {
      gesture = { type: "chord", index: mark.index, chord: (state.map.chords || [])[mark.index], x0: p.x, ppq: mark.ppq, start: mark.ppq, moved: false };
    } else if (p.y < tempoHeight) {
      gesture = { type: "draw", x0: p.x, path: [[A().snap(A().ppqAt(p.x)), bpmAt(p.y)]], moved: false };
    } else {
      range = null;
      return;
    }
    ui.canvas.setPointerCapture(e.pointerId);
    e.preventDefault();
  }

  function onMove(e) {
    if (!gesture) return;
    const p = at(e);
    if (!gesture.moved && Math.abs(p.x - gesture.x0) < 3 && gesture.type !== "point") return;
    gesture.moved = true;
    if (gesture.type === "point") {
      // The change is found by its place: the song's state may have come
      // again since the press.
      const list = tempos();
      const index = list.findIndex((t) => Math.abs(t[0] - gesture.ppq) < 1e-9);
      if (index < 0) return;
      const t = list[index];
      const ppq = t[0] === 0 ? 0 : Math.max(1e-6, A().snap(A().ppqAt(p.x)));
      list[index] = [ppq, bpmAt(p.y), t[2]];
      gesture.preview = list.slice().sort((a, b) => a[0] - b[0]);
      gesture.result = list;
    } else if (gesture.type === "chord") {
      gesture.ppq = A().snap(A().ppqAt(p.x));
    } else {
      const ppq = A().snap(A().ppqAt(p.x));
      const path = gesture.path;
      const last = path[path.length - 1];
      if (ppq === last[0]) path[path.length - 1] = [ppq, bpmAt(p.y)];
      else path.push([ppq, bpmAt(p.y)]);
    }
    redraw();
  }

  function onUp(e) {
    if (!gesture) return;
    // The release's own place counts, whatever moves were merged before it.
    if (e.type === "pointerup") onMove(e);
    const gz = gesture;
    gesture = null;
    range = null;
    try { ui.canvas.releasePointerCapture(e.pointerId); } catch (err) { /* released already */ }
    if (gz.type === "point" && gz.result) {
      const map = copyMap();
      map.tempos = gz.result;
      send(map, "Move Tempo Change");
    } else if (gz.type === "chord" && gz.moved && Math.abs(gz.ppq - gz.start) > 1e-9) {
      const map = copyMap();
      const index = (map.chords || []).findIndex((c) => JSON.stringify(c) === JSON.stringify(gz.chord));
      if (index >= 0) {
        map.chords[index][0] = gz.ppq;
        send(map, "Move Chord");
      }
    } else if (gz.type === "draw" && gz.moved) {
      // The stroke replaces the tempo changes under it, one per grid step.
      const path = gz.path.slice().sort((a, b) => a[0] - b[0]);
      const from = path[0][0], to = path[path.length - 1][0];
      const byPlace = new Map();
      for (const q of path) byPlace.set(q[0], q[1]);
      const map = copyMap();
      const kept = tempos().filter((t) => t[0] < from - 1e-9 || t[0] > to + 1e-9);
      const drawn = Array.from(byPlace, ([ppq, bpm]) => [ppq, bpm, false]);
      map.tempos = kept.concat(drawn);
      if (!map.tempos.some((t) => t[0] === 0)) map.tempos.push([0, tempos()[0][1], false]);
      send(map, "Draw Tempo");
    }
    redraw();
  }

  function onDoubleClick(e) {
    const p = at(e);
    if (p.y >= tempoHeight) {
      const mark = markAt(p.x, p.y);
      context = { ppq: A().snap(A().ppqAt(p.x)), bar: A().barBeat(A().ppqAt(p.x)).bar, kind: mark ? mark.kind : "", index: mark ? mark.index : -1, fresh: true };
      if (mark) Hub.run("edit" + mark.kind[0].toUpperCase() + mark.kind.slice(1));
      else Hub.run("addChord");
      return;
    }
    if (pointAt(p.x, p.y)) return;
    const ppq = A().snap(A().ppqAt(p.x));
    const map = copyMap();
    map.tempos = tempos().filter((t) => Math.abs(t[0] - ppq) > 1e-9).concat([[ppq, bpmAt(p.y), false]]);
    send(map, "Add Tempo Change");
  }

  function onContextMenu(e) {
    e.preventDefault();
    const p = at(e);
    const point = p.y < tempoHeight ? pointAt(p.x, p.y) : null;
    const mark = markAt(p.x, p.y);
    const ppq = A().ppqAt(p.x);
    context = { ppq: A().snap(ppq), bar: A().barBeat(ppq).bar, kind: point ? "tempo" : mark ? mark.kind : "", index: point ? point.index : mark ? mark.index : -1 };
    const items = [];
    if (point) {
      items.push({ label: "Ramp to Next Change", command: "toggleTempoRamp", checked: !!tempos()[point.index][2] });
      if (tempos()[point.index][0] > 0) items.push({ label: "Remove Tempo Change", command: "removeTempoChange" });
      items.push("-");
    } else if (mark) {
      const names = { signature: "Time Signature", key: "Key", chord: "Chord" };
      const upper = mark.kind[0].toUpperCase() + mark.kind.slice(1);
      items.push({ label: "Edit " + names[mark.kind] + "…", command: "edit" + upper });
      if (!(mark.kind === "signature" && Number((state.map.signatures || [])[mark.index][0]) === 0)) {
        items.push({ label: "Remove " + names[mark.kind], command: "remove" + upper });
      }
      items.push("-");
    }
    items.push({ label: "Add Tempo Change Here", command: "addTempoChange" },
      { label: "Add Time Signature Here", command: "addSignature" },
      { label: "Add Key Change Here", command: "addKey" },
      { label: "Add Chord Here", command: "addChord" });
    Hub.showMenu(items, e.clientX, e.clientY);
  }

  // ---- commands and their dialogs ---------------------------------------

  // Without a context menu the commands act at the playhead.
  function here() {
    if (context.fresh) return context;
    const ppq = Number(transport.ppq) || 0;
    return { ppq: A().snap(ppq, true), bar: A().barBeat(ppq).bar, kind: "", index: -1 };
  }
  function take() { const c = here(); context = { ppq: 0, bar: 0, kind: "", index: -1 }; return c; }

  function select(options, value) {
    const node = el("select", {}, options.map(([v, text]) => el("option", { value: String(v), text })));
    node.value = String(value);
    return node;
  }

  function signatureDialog(c, existing) {
    const numerator = el("input", { type: "number", min: 1, max: 32, value: String(existing ? existing[1] : 4), "aria-label": "Beats per bar" });
    const denominator = select([1, 2, 4, 8, 16, 32].map((d) => [d, String(d)]), existing ? existing[2] : 4);
    denominator.setAttribute("aria-label", "Beat");
    Hub.dialog({
      title: existing ? "Time Signature" : "Add Time Signature",
      name: "songchannel-signature",
      content: [el("label", { class: "field" }, el("span", { text: "Signature" }), numerator, el("span", { text: "/" }), denominator)],
      buttons: [{ label: "Cancel" }, { label: "OK", primary: true, run: () => {
        const n = Math.min(32, Math.max(1, Math.round(Number(numerator.value) || 4)));
        const d = Number(denominator.value);
        const map = copyMap();
        const bar = existing ? Number(existing[0]) : c.bar;
        map.signatures = map.signatures.filter((s) => Number(s[0]) !== bar).concat([[bar, n, d]]);
        send(map, existing ? "Change Time Signature" : "Add Time Signature");
      } }],
    });
  }

  function keyDialog(c, existing) {
    const root = select(noteNames.map((n, i) => [i, n]), existing ? existing[1] : 0);
    root.setAttribute("aria-label", "Key");
    const scales = Array.isArray(state.scales) && state.scales.length ? state.scales : defaultScales;
    const scale = select(scales.map((s) => [s, String(s)]), existing ? existing[2] : scales[0]);
    scale.setAttribute("aria-label", "Scale");
    Hub.dialog({
      title: existing ? "Key" : "Add Key Change",
      name: "songchannel-key",
      content: [el("label", { class: "field" }, el("span", { text: "Key" }), root, scale)],
      buttons: [{ label: "Cancel" }, { label: "OK", primary: true, run: () => {
        const map = copyMap();
        const bar = existing ? Number(existing[0]) : c.bar;
        map.keys = map.keys.filter((k) => Number(k[0]) !== bar).concat([[bar, Number(root.value), scale.value]]);
        send(map, existing ? "Change Key" : "Add Key Change");
      } }],
    });
  }

  function chordDialog(c, existing, index) {
    const root = select(noteNames.map((n, i) => [i, n]), existing ? existing[1] : 0);
    root.setAttribute("aria-label", "Root");
    const quality = el("input", { type: "text", value: existing ? String(existing[2]) : "maj", "aria-label": "Quality" });
    const bass = select([[-1, "—"]].concat(noteNames.map((n, i) => [i, n])), existing && existing.length > 3 ? existing[3] : -1);
    bass.setAttribute("aria-label", "Bass");
    Hub.dialog({
      title: existing ? "Chord" : "Add Chord",
      name: "songchannel-chord",
      content: [el("label", { class: "field" }, el("span", { text: "Chord" }), root, quality),
        el("label", { class: "field" }, el("span", { text: "Bass" }), bass)],
      buttons: [{ label: "Cancel" }, { label: "OK", primary: true, run: () => {
        const map = copyMap();
        map.chords = map.chords || [];
        const chord = [existing ? Number(existing[0]) : c.ppq, Number(root.value), quality.value.trim() || "maj", Number(bass.value)];
        if (existing) map.chords[index] = chord; else map.chords.push(chord);
        send(map, existing ? "Change Chord" : "Add Chord");
      } }],
    });
  }

  Hub.command("addTempoChange", () => {
    const c = take();
    const list = tempos();
    let bpm = list[0][1];
    for (const t of list) if (t[0] <= c.ppq) bpm = t[1];
    const map = copyMap();
    map.tempos = list.filter((t) => Math.abs(t[0] - c.ppq) > 1e-9).concat([[c.ppq, bpm, false]]);
    send(map, "Add Tempo Change");
  });
  Hub.command("removeTempoChange", () => {
    const c = take();
    if (c.kind !== "tempo") return;
    const list = tempos();
    if (!list[c.index] || list[c.index][0] === 0) return;
    const map = copyMap();
    map.tempos = list.filter((t, i) => i !== c.index);
    send(map, "Remove Tempo Change");
  });
  Hub.command("toggleTempoRamp", () => {
    const c = take();
    if (c.kind !== "tempo") return;
    const list = tempos();
    if (!list[c.index]) return;
    list[c.index][2] = !list[c.index][2];
    const map = copyMap();
    map.tempos = list;
    send(map, "Change Tempo Ramp");
  });
  Hub.command("addSignature", () => signatureDialog(take(), null));
  Hub.command("addKey", () => keyDialog(take(), null));
  Hub.command("addChord", () => chordDialog(take(), null));
  for (const [kind, list, dialog] of [["signature", "signatures", signatureDialog], ["key", "keys", keyDialog], ["chord", "chords", chordDialog]]) {
    const upper = kind[0].toUpperCase() + kind.slice(1);
    Hub.command("edit" + upper, () => {
      const c = take();
      const entries = (state.map && state.map[list]) || [];
      if (c.kind === kind && entries[c.index]) dialog(c, entries[c.index].slice(), c.index);
    });
    Hub.command("remove" + upper, () => {
      const c = take();
      const map = copyMap();
      if (c.kind !== kind || !map[list] || !map[list][c.index]) return;
      if (kind === "signature" && Number(map[list][c.index][0]) === 0) return;
      map[list].splice(c.index, 1);
      send(map, "Remove " + { signature: "Time Signature", key: "Key Change", chord: "Chord" }[kind]);
    });
  }

  // ---- building and state ----------------------------------------------

  function build() {
    const slot = A() && A().songChannelSlot();
    if (!slot || ui.canvas) return;
    ui.canvas = el("canvas", { class: "songchannel-canvas", "aria-label": "Song channel" });
    ui.canvas.style.height = tempoHeight + markHeight + "px";
    slot.append(ui.canvas);
    ui.canvas.addEventListener("pointerdown", onDown);
    ui.canvas.addEventListener("pointermove", onMove);
    ui.canvas.addEventListener("pointerup", onUp);
    ui.canvas.addEventListener("pointercancel", onUp);
    ui.canvas.addEventListener("dblclick", onDoubleClick);
    ui.canvas.addEventListener("contextmenu", (e) => { onContextMenu(e); context.fresh = true; });
    ui.canvas.addEventListener("wheel", (e) => {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) A().zoomBy(e.deltaY < 0 ? 1.25 : 0.8, at(e).x);
      else A().scrollTo(A().view().scrollX + (e.deltaX || e.deltaY) / A().view().zoom);
    }, { passive: false });
    new ResizeObserver(redraw).observe(ui.canvas);
    redraw();
  }

  // A menu's commands use the place it was opened at; anything else closes
  // that context again.
  document.addEventListener("pointerdown", (e) => {
    if (!e.target.closest || !e.target.closest(".menu")) context.fresh = false;
  }, true);

  Hub.on("ready", build);
  Hub.on("songChannel", (next) => {
    if (!next || typeof next !== "object") return;
    state = { map: next.map && typeof next.map === "object" ? next.map : {}, mainAutomation: next.mainAutomation || [], scales: next.scales || defaultScales };
    redraw();
  });
  Hub.on("arrangeDrawn", redraw);
  Hub.on("arrangeView", redraw);
  Hub.on("status", (status) => {
    const t = (status && status.transport) || {};
    if (t.bpm !== transport.bpm) { transport = t; redraw(); } else transport = t;
  });

  Hub.songChannel = {
    state: () => state,
    model: () => ({
      tempos: points.map((p) => ({ ppq: p.ppq, bpm: p.bpm, x: p.x, y: p.y })),
      marks: marks.map((m) => ({ kind: m.kind, text: m.text, x: m.x, y: tempoHeight, w: m.w, h: markHeight })),
      tempoHeight, markHeight,
    }),
    bpmAt, yOfBpm,
  };
})();
