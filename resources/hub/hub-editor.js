// The piano roll: a MIDI clip's notes on a grid of bars and beats, with the
// keyboard at the left and the velocity lane below. Every gesture (draw,
// move, resize, velocity, delete, paste, an operator) is one edit: the clip's
// whole note list goes out as one "setClipNotes".
(function () {
  "use strict";
  const { el } = Hub;

  // ---- notes as the program writes them: [pitch, start, length, velocity, muted?, operators?]

  function num(value, fallback) {
    if (typeof value === "boolean") return value ? 1 : 0;
    return typeof value === "number" && Number.isFinite(value) ? value : fallback;
  }
  // Halves go to the even neighbour, as the program rounds.
  function roundEven(v) {
    const r = Math.round(v);
    return Math.abs(v % 1) === 0.5 && r % 2 !== 0 ? r - 1 : r;
  }
  function readInt(object, key, fallback, low, high) {
    return Math.min(high, Math.max(low, roundEven(num(object[key], fallback))));
  }

  const conditions = [
    ["", "Always"], ["first", "First pass"], ["notFirst", "Not first pass"], ["prev", "With previous note"],
    ["noPrev", "Without previous note"], ["prevKey", "With previous on its key"], ["noPrevKey", "Without previous on its key"],
  ];

  // The operators record read from its JSON object, every field present.
  function readOperators(o) {
    const r = { c: 100, vs: 0, rn: 0, rr: 0, rc: 0, rv: 0, oc: "", rl: 0, rm: 255 };
    if (!o || typeof o !== "object" || Array.isArray(o)) return r;
    r.c = readInt(o, "c", 100, 0, 100);
    r.vs = readInt(o, "vs", 0, 0, 100);
    r.rn = readInt(o, "rn", 0, 0, 64);
    if (r.rn < 2) {
      r.rn = 0;
      const rate = num(o.rr, 0);
      r.rr = rate >= 1 / 128 && rate <= 16 ? rate : 0;
    }
    r.rc = readInt(o, "rc", 0, -100, 100);
    r.rv = readInt(o, "rv", 0, -100, 100);
    const oc = o.oc === undefined || o.oc === null ? "" : String(o.oc);
    r.oc = conditions.some(([name]) => name && name === oc) ? oc : "";
    r.rl = readInt(o, "rl", 0, 0, 8);
    if (r.rl > 1) r.rm = readInt(o, "rm", 255, 0, 255) & ((1 << r.rl) - 1);
    else r.rl = 0;
    return r;
  }

  // Only the keys that differ from the defaults, in the program's order; null when none do.
  function writeOperators(r) {
    if (!r) return null;
    const o = {};
    if (r.c !== 100) o.c = r.c;
    if (r.vs !== 0) o.vs = r.vs;
    let repeats = false;
    if (r.rn > 1) { o.rn = r.rn; repeats = true; } else if (r.rr > 0) { o.rr = r.rr; repeats = true; }
    if (repeats) {
      if (r.rc !== 0) o.rc = r.rc;
      if (r.rv !== 0) o.rv = r.rv;
    }
    if (r.oc) o.oc = r.oc;
    if (r.rl > 1) { o.rl = r.rl; o.rm = r.rm & ((1 << r.rl) - 1); }
    return Object.keys(o).length ? o : null;
  }

  function noteFromVar(a) {
    if (!Array.isArray(a) || a.length < 4) return null;
    return {
      p: Math.round(num(a[0], -1)),
      s: num(a[1], 0),
      l: num(a[2], 0.25),
      v: Math.min(127, Math.max(1, Math.round(num(a[3], 100)))),
      m: a.length >= 5 && num(a[4], 0) > 0.5,
      ops: a.length >= 6 ? writeOperators(readOperators(a[5])) : null,
    };
  }

  function noteToVar(n) {
    const a = [n.p, n.s, n.l, Math.min(127, Math.max(1, Math.round(n.v)))];
    if (n.m || n.ops) a.push(n.m ? 1 : 0);
    if (n.ops) a.push(n.ops);
    return a;
  }

  const copyNote = (n) => Object.assign({}, n, { ops: n.ops ? Object.assign({}, n.ops) : null });
  const noteKey = (n) => `${n.p}|${n.s.toFixed(6)}|${n.l.toFixed(6)}`;

  // ---- bars: from the song channel's signatures, else the transport's

  let signatures = null;   // [[bar, numerator, denominator], ...]
  Hub.on("songChannel", (state) => {
    const list = state && state.map && Array.isArray(state.map.signatures) ? state.map.signatures : null;
    signatures = list ? list.filter((s) => Array.isArray(s) && s.length >= 3 && num(s[0], -1) >= 0)
      .map((s) => [Math.trunc(s[0]), Math.min(32, Math.max(1, Math.trunc(num(s[1], 4)))), Math.max(1, Math.trunc(num(s[2], 4)))])
      .sort((a, b) => a[0] - b[0]) : null;
    schedule();
  });

  function signatureList() {
    if (signatures && signatures.length) return signatures[0][0] === 0 ? signatures : [[0, 4, 4]].concat(signatures);
    const t = (Hub.state.status && Hub.state.status.transport) || {};
    return [[0, Math.max(1, Math.round(num(t.numerator, 4))), Math.max(1, Math.round(num(t.denominator, 4)))]];
  }

  // The bar holding a song position: {index, start, length, numerator, denominator}.
  function barAt(ppq) {
    const list = signatureList();
    let start = 0;
    const q = Math.max(0, num(ppq, 0));
    for (let i = 0; i < list.length; ++i) {
      const [bar, n, d] = list[i];
      const length = n * 4 / d;
      const next = list[i + 1];
      const span = next ? (next[0] - bar) * length : Infinity;
      if (!next || q < start + span - 1e-9) {
        const k = Math.floor((q - start) / length + 1e-9);
        return { index: bar + k, start: start + k * length, length, numerator: n, denominator: d };
      }
      start += span;
    }
    return { index: 0, start: 0, length: 4, numerator: 4, denominator: 4 };
  }

  // A position moved onto the grid (grid lines laid from each bar's start;
  // odd lines later by the swing), strength of the way there.
  function quantized(ppq, grid, swing, strength) {
    const p = Number.isFinite(ppq) && ppq > 0 ? ppq : 0;
    const bar = barAt(p);
    const end = bar.start + bar.length;
    if (!(grid > 1e-6)) grid = 0.25;
    let target = end;
    if (grid >= bar.length - 1e-9) {
      target = p - bar.start <= end - p ? bar.start : end;
    } else {
      const offset = Math.min(1, Math.max(0, swing || 0)) * grid / 3;
      const line = (k) => Math.min(bar.start + k * grid + (k % 2 ? offset : 0), end);
      const m = Math.floor((p - bar.start) / grid);
      let best = Math.abs(end - p);
      for (let k = Math.max(m - 1, 0); k <= m + 2; ++k) {
        const d = Math.abs(line(k) - p);
        if (d < best) { best = d; target = line(k); }
      }
    }
    return p + (target - p) * Math.min(1, Math.max(0, strength));
  }

  // ---- the editor's state

  const ed = {
    panel: null, canvas: null, toolbar: null, title: null, empty: null,
    trackId: 0, clipId: 0, clip: null, track: null,
    notes: [], selected: new Set(),
    scrollQ: 0, gesture: null, pendingTracks: false,
    onTheirWay: Hub.editsOnTheirWay(follow),
    clipboard: null, lastLength: 0.25, lastVelocity: 100,
    width: 0, height: 0, frame: 0, focused: false,
  };

  const snaps = [
    ["Bar", -1], ["1/1", 4], ["1/2", 2], ["1/4", 1], ["1/8", 0.5], ["1/16", 0.25], ["1/32", 0.125],
    ["1/8 triplet", 1 / 3], ["1/16 triplet", 1 / 6], ["Off", 0],
  ];

  function view() {
    const v = Hub.view.editor && typeof Hub.view.editor === "object" ? Hub.view.editor : (Hub.view.editor = {});
    const clamp = (x, lo, hi, d) => (Number.isFinite(Number(x)) ? Math.min(hi, Math.max(lo, Number(x))) : d);
    v.zoom = clamp(v.zoom, 4, 600, 48);
    v.rowHeight = clamp(v.rowHeight, 6, 32, 12);
    v.topPitch = Math.round(clamp(v.topPitch, 10, 127, 84));
    v.snap = snaps.some(([, g]) => g === Number(v.snap)) ? Number(v.snap) : 0.25;
    v.tool = v.tool === "draw" ? "draw" : "select";
    v.velocity = v.velocity !== false;
    return v;
  }

  // Layout of the canvas in CSS pixels.
  function measure() {
    if (!ed.canvas) return;
    const box = ed.canvas.getBoundingClientRect();
    ed.width = Math.max(1, Math.round(box.width));
    ed.height = Math.max(1, Math.round(box.height));
  }

  function layout() {
    measure();
    const v = view();
    const keyW = 52, rulerH = 18;
    const velH = v.velocity ? Math.min(72, Math.max(40, Math.round(ed.height * 0.22))) : 0;
    return {
      keyW, rulerH, velH,
      gridTop: rulerH, gridBottom: ed.height - velH - (velH ? 3 : 0),
      velTop: ed.height - velH, width: ed.width, height: ed.height,
      row: v.rowHeight, zoom: v.zoom, top: v.topPitch,
    };
  }

  const songStart = (n) => ed.clip.start + n.s - ed.clip.offset;
  const xOf = (g, q) => g.keyW + (q - ed.scrollQ) * g.zoom;
  const qOf = (g, x) => ed.scrollQ + (x - g.keyW) / g.zoom;
  const yOf = (g, pitch) => g.gridTop + (g.top - pitch) * g.row;
  const pitchOf = (g, y) => g.top - Math.floor((y - g.gridTop) / g.row);

  function gridStep() {
    const s = view().snap;
    return s;
  }

  // A position onto the nearest grid line (or bar line), unless snapping is off or Alt is held.
  function snap(q, free) {
    const g = gridStep();
    if (free || g === 0) return q;
    const bar = barAt(q);
    if (g < 0) return q - bar.start < bar.start + bar.length - q ? bar.start : bar.start + bar.length;
    return Math.min(bar.start + Math.round((q - bar.start) / g) * g, bar.start + bar.length);
  }
  function snapDown(q, free) {
    const g = gridStep();
    if (free || g === 0) return q;
    const bar = barAt(q);
    if (g < 0) return bar.start;
    return bar.start + Math.floor((q - bar.start) / g + 1e-9) * g;
  }
  function stepLength(at) {
    const g = gridStep();
    if (g < 0) return barAt(at).length;
    return g > 0 ? g : ed.lastLength;
  }

  // ---- finding the clip

  function load() {
    const { track, clip } = Hub.clipOf(ed.trackId, ed.clipId);
    const keys = new Set(Array.from(ed.selected, (i) => ed.notes[i] && noteKey(ed.notes[i])).filter(Boolean));
    ed.track = track;
    ed.clip = clip && !clip.audioFile ? {
      start: num(clip.start, 0), length: num(clip.length, 0), offset: num(clip.offset, 0),
      recording: !!clip.recording,
    } : null;
    ed.notes = ed.clip && Array.isArray(clip.notes) ? clip.notes.map(noteFromVar).filter(Boolean) : [];
    ed.selected = new Set();
    ed.notes.forEach((n, i) => { if (keys.has(noteKey(n))) ed.selected.add(i); });
    drawHeader();
    schedule();
  }

  // ---- edits on their way: each edit puts its list in place at once and
  // goes to the program whole, so an answer from before it mustn't put the
  // older notes back (see Hub.editsOnTheirWay).

  function listKey(notes) {
    return notes.map((n) => JSON.stringify([n.p, n.s.toFixed(6), n.l.toFixed(6), ...noteToVar(n).slice(3)])).sort().join(";");
  }

  // The key of the song's clip as the roll edits it, or null.
  function songKey() {
    const { clip } = Hub.clipOf(ed.trackId, ed.clipId);
    const current = clip && !clip.audioFile && !clip.recording && Array.isArray(clip.notes);
    return current ? listKey(clip.notes.map(noteFromVar).filter(Boolean)) : null;
  }

  // Takes the song's notes in, unless a gesture is under way (it takes them
  // when it ends) or they are older than the edits sent.
  function follow() {
    if (!ed.panel || !ed.clipId || ed.panel.hidden) return;
    if (ed.gesture) { ed.pendingTracks = true; return; }
    ed.pendingTracks = false;
    if (!ed.onTheirWay.behind(songKey)) load();
  }

  // ---- edits

  function selectedNotes() { return Array.from(ed.selected).sort((a, b) => a - b).map((i) => ed.notes[i]); }

  // Puts a new note list in place and sends it whole as one edit; `chosen`
  // are note objects of the new list that become the selection.
  function commit(label, notes, chosen) {
    if (!ed.clip) return false;
    if (ed.clip.recording) {
      // The program is still writing the take into this clip.
      Hub.toast("The clip is still recording: edit its notes once recording stops.");
      load();
      return false;
    }
    const order = notes.map((n, i) => [n, i]).sort((a, b) => a[0].s - b[0].s || a[1] - b[1]).map((x) => x[0]);
    const pick = new Set(chosen || []);
    ed.notes = order;
    ed.selected = new Set();
    order.forEach((n, i) => { if (pick.has(n)) ed.selected.add(i); });
    ed.onTheirWay.sent(listKey(order));
    Hub.send("setClipNotes", { trackId: ed.trackId, clipId: ed.clipId, notes: order.map(noteToVar), label });
    schedule();
    return true;
  }

  // Changes the selected notes (copies) through `change`; one edit.
  function changeSelected(label, change) {
    if (!ed.clip || !ed.selected.size) return false;
    const chosen = [];
    const notes = ed.notes.map((n, i) => {
      if (!ed.selected.has(i)) return n;
      const c = copyNote(n);
      change(c);
      chosen.push(c);
      return c;
    });
    return commit(label, notes, chosen);
  }

  function deleteSelected() {
    if (!ed.clip || !ed.selected.size) return;
    const count = ed.selected.size;
    commit(count === 1 ? "Delete Note" : "Delete Notes", ed.notes.filter((n, i) => !ed.selected.has(i)), []);
  }

  function copySelected() {
    const chosen = selectedNotes();
    if (!chosen.length || !ed.clip) return false;
    const first = Math.min(...chosen.map(songStart));
    const last = Math.max(...chosen.map((n) => songStart(n) + n.l));
    ed.clipboard = { notes: chosen.map((n) => Object.assign(copyNote(n), { at: songStart(n) - first })), from: first, span: last - first };
    return true;
  }

  function paste() {
    if (!ed.clip || !ed.clipboard) return;
    const play = Number(((Hub.state.status || {}).transport || {}).ppq);
    const inside = Number.isFinite(play) && play >= ed.clip.start && play < ed.clip.start + ed.clip.length;
    let at = inside ? snapDown(play) : ed.clipboard.from + ed.clipboard.span;
    if (!inside && ed.clipboard.pasted !== undefined) at = ed.clipboard.pasted + ed.clipboard.span;
    ed.clipboard.pasted = at;
    const added = ed.clipboard.notes.map((n) => {
      const c = copyNote(n);
      delete c.at;
      c.s = at + n.at - ed.clip.start + ed.clip.offset;
      return c;
    });
    commit(added.length === 1 ? "Paste Note" : "Paste Notes", ed.notes.concat(added), added);
  }

  function setCondition(name) {
    changeSelected("Note Condition", (n) => {
      const r = readOperators(n.ops);
      r.oc = name;
      n.ops = writeOperators(r);
    });
  }

  // ---- drawing

  function schedule() {
    if (ed.frame || !ed.canvas) return;
    ed.frame = requestAnimationFrame(() => { ed.frame = 0; draw(); });
  }

  const blackKeys = new Set([1, 3, 6, 8, 10]);
  const noteNames = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
  function pitchName(p) { return noteNames[((p % 12) + 12) % 12] + (Math.floor(p / 12) - 1); }

  const colour = (name, fallback) => Hub.lookColour(name, fallback);
  const ink = (alpha) => Hub.inkColour(alpha);

  function draw() {
    const canvas = ed.canvas;
    if (!canvas || ed.panel.hidden) return;
    measure();
    const c = Hub.fitCanvas(canvas, ed.width, ed.height);
    const g = layout();
    const accent = colour("--accent", "#25984d");
    const work = colour("--work", "#1e1f22");
    const label = colour("--ink", "#d6d7d9");
    const selectedFill = ink(1);
    c.fillStyle = work;
    c.fillRect(0, 0, g.width, g.height);
    if (!ed.clip) return;

    // Rows: black-key rows darker, C rows marked.
    c.save();
    c.beginPath();
    c.rect(g.keyW, g.gridTop, g.width - g.keyW, g.gridBottom - g.gridTop);
    c.clip();
    for (let p = g.top; yOf(g, p) < g.gridBottom && p >= 0; --p) {
      const y = yOf(g, p);
      if (blackKeys.has(p % 12)) { c.fillStyle = "rgba(0,0,0,0.18)"; c.fillRect(g.keyW, y, g.width, g.row); }
      if (p % 12 === 0) { c.fillStyle = ink(0.1); c.fillRect(g.keyW, y + g.row - 1, g.width, 1); }
    }
    // The clip's own stretch.
    const cx0 = xOf(g, ed.clip.start), cx1 = xOf(g, ed.clip.start + ed.clip.length);
    c.fillStyle = ink(0.035);
    c.fillRect(cx0, g.gridTop, cx1 - cx0, g.gridBottom - g.gridTop);
    // Bars, beats and grid lines.
    const qFrom = qOf(g, g.keyW), qTo = qOf(g, g.width);
    let bar = barAt(Math.max(0, qFrom));
    for (let guard = 0; bar.start <= qTo && guard < 2000; ++guard) {
      const beat = 4 / bar.denominator;
      const step = gridStep() > 0 && gridStep() * g.zoom >= 6 ? gridStep() : beat;
      for (let q = bar.start; q < bar.start + bar.length - 1e-9; q += step) {
        const x = Math.round(xOf(g, q)) + 0.5;
        const onBeat = Math.abs((q - bar.start) / beat - Math.round((q - bar.start) / beat)) < 1e-6;
        c.fillStyle = q === bar.start ? ink(0.3) : onBeat ? ink(0.14) : ink(0.06);
        c.fillRect(x - 0.5, g.gridTop, 1, g.gridBottom - g.gridTop);
      }
      bar = barAt(bar.start + bar.length + 1e-9);
    }
    c.fillStyle = "rgba(0,0,0,0.35)";
    if (cx0 > g.keyW) c.fillRect(g.keyW, g.gridTop, cx0 - g.keyW, g.gridBottom - g.gridTop);
    if (cx1 < g.width) c.fillRect(cx1, g.gridTop, g.width - cx1, g.gridBottom - g.gridTop);

    // Notes.
    ed.notes.forEach((n, i) => {
      const x0 = xOf(g, songStart(n)), x1 = xOf(g, songStart(n) + n.l);
      if (x1 < g.keyW || x0 > g.width) return;
      const y = yOf(g, n.p);
      if (y + g.row < g.gridTop || y > g.gridBottom) return;
      const chosen = ed.selected.has(i);
      c.globalAlpha = n.m ? 0.35 : 0.55 + 0.45 * (n.v / 127);
      c.fillStyle = chosen ? selectedFill : accent;
      c.fillRect(x0 + 0.5, y + 1, Math.max(2, x1 - x0 - 1), g.row - 2);
      c.globalAlpha = 1;
      c.strokeStyle = chosen ? accent : "rgba(0,0,0,0.55)";
      c.lineWidth = 1;
      c.strokeRect(x0 + 0.5, y + 1.5, Math.max(2, x1 - x0 - 1), g.row - 3);
      if (n.ops) { c.fillStyle = chosen ? accent : ink(0.95); c.fillRect(x0 + 2, y + 3, 3, Math.max(2, g.row - 6)); }
    });
    // Rubber band.
    const gs = ed.gesture;
    if (gs && gs.kind === "band") {
      c.fillStyle = ink(0.08);
      c.strokeStyle = accent;
      const x = Math.min(gs.x0, gs.x1), y = Math.min(gs.y0, gs.y1);
      c.fillRect(x, y, Math.abs(gs.x1 - gs.x0), Math.abs(gs.y1 - gs.y0));
      c.strokeRect(x + 0.5, y + 0.5, Math.abs(gs.x1 - gs.x0), Math.abs(gs.y1 - gs.y0));
    }
    // The play position.
    const play = Number(((Hub.state.status || {}).transport || {}).ppq);
    if (Number.isFinite(play)) {
      const x = xOf(g, play);
      if (x >= g.keyW && x <= g.width) { c.fillStyle = ink(0.9); c.fillRect(Math.round(x), g.gridTop, 1, g.height - g.gridTop); }
    }
    c.restore();

    // The keyboard.
    c.save();
    c.beginPath();
    c.rect(0, g.gridTop, g.keyW, g.gridBottom - g.gridTop);
    c.clip();
    c.font = "9px system-ui, sans-serif";
    c.textBaseline = "middle";
    for (let p = g.top; yOf(g, p) < g.gridBottom && p >= 0; --p) {
      const y = yOf(g, p);
      const black = blackKeys.has(p % 12);
      c.fillStyle = black ? "#1a1b1e" : "#d9dadc";
      c.fillRect(0, y, black ? g.keyW * 0.62 : g.keyW, g.row);
      if (black) { c.fillStyle = "#d9dadc"; c.fillRect(g.keyW * 0.62, y, g.keyW * 0.38, g.row); }
      c.fillStyle = "rgba(0,0,0,0.25)";
      c.fillRect(0, y + g.row - 1, g.keyW, 1);
      if (p % 12 === 0 && g.row >= 8) { c.fillStyle = "#2a2b2f"; c.fillText(pitchName(p), g.keyW - 24, y + g.row / 2); }
    }
    c.restore();

    // The ruler with bar numbers.
    c.fillStyle = colour("--panel", "#2b2d31");
    c.fillRect(0, 0, g.width, g.rulerH);
    c.font = "10px system-ui, sans-serif";
    c.textBaseline = "middle";
    bar = barAt(Math.max(0, qFrom));
    let lastLabel = -1e9;
    for (let guard = 0; bar.start <= qTo && guard < 2000; ++guard) {
      const x = xOf(g, bar.start);
      if (x >= g.keyW) {
        c.fillStyle = "rgba(255,255,255,0.3)";
        c.fillRect(Math.round(x), g.rulerH - 6, 1, 6);
        if (x - lastLabel > 28) { c.fillStyle = label; c.fillText(String(bar.index + 1), x + 3, g.rulerH / 2); lastLabel = x; }
      }
      bar = barAt(bar.start + bar.length + 1e-9);
    }

    // The velocity lane.
    if (g.velH) {
      c.fillStyle = "rgba(0,0,0,0.25)";
      c.fillRect(0, g.velTop - 3, g.width, g.velH + 3);
      c.fillStyle = colour("--ink-dim", "#999");
      c.fillText("Velocity", 4, g.velTop + 8);
      c.save();
      c.beginPath();
      c.rect(g.keyW, g.velTop, g.width - g.keyW, g.velH);
      c.clip();
      ed.notes.forEach((n, i) => {
        const x = xOf(g, songStart(n));
        if (x < g.keyW - 4 || x > g.width) return;
        const h = Math.round((n.v / 127) * (g.velH - 6));
        c.fillStyle = ed.selected.has(i) ? selectedFill : accent;
        c.fillRect(Math.round(x), g.velTop + g.velH - h, 3, h);
        c.fillRect(Math.round(x) - 1, g.velTop + g.velH - h, 5, 2);
      });
      c.restore();
    }
  }

  // ---- hits

  function noteAt(g, x, y) {
    if (y < g.gridTop || y >= g.gridBottom || x < g.keyW) return null;
    for (let i = ed.notes.length - 1; i >= 0; --i) {
      const n = ed.notes[i];
      const ny = yOf(g, n.p);
      if (y < ny || y >= ny + g.row) continue;
      const x0 = xOf(g, songStart(n)), x1 = Math.max(x0 + 3, xOf(g, songStart(n) + n.l));
      if (x >= x0 && x <= x1) return { index: i, edge: x1 - x <= Math.min(6, (x1 - x0) / 3) };
    }
    return null;
  }

  function velocityAt(g, x) {
    // The nearest stem; of stems in one place, a chosen note's.
    let best = null, bestD = 5;
    ed.notes.forEach((n, i) => {
      const d = Math.abs(xOf(g, songStart(n)) + 1.5 - x);
      if (d < bestD || (d === bestD && (best === null || !ed.selected.has(best) || ed.selected.has(i)))) { best = i; bestD = d; }
    });
    return best;
  }

  function point(e) {
    const box = ed.canvas.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  // ---- gestures

  function startAdd(g, pt, free) {
    const at = snapDown(qOf(g, pt.x), free);
    const pitch = pitchOf(g, pt.y);
    if (pitch < 0 || pitch > 127) return;
    const note = { p: pitch, s: at - ed.clip.start + ed.clip.offset, l: stepLength(at), v: ed.lastVelocity, m: false, ops: null };
    ed.gesture = { kind: "add", note, at };
    ed.notes = ed.notes.concat([note]);
    ed.selected = new Set([ed.notes.length - 1]);
    Hub.send("noteOn", { note: pitch, velocity: ed.lastVelocity / 127 });
    ed.gesture.sounding = pitch;
  }

  function pointerDown(e) {
    if (!ed.clip || e.button !== 0) return;
    ed.canvas.focus();
    const g = layout();
    const pt = point(e);
    ed.canvas.setPointerCapture(e.pointerId);
    const free = e.altKey;
    const additive = e.ctrlKey || e.metaKey || e.shiftKey;

    if (pt.x < g.keyW && pt.y >= g.gridTop && pt.y < g.gridBottom) {
      const pitch = pitchOf(g, pt.y);
      Hub.send("noteOn", { note: pitch, velocity: 0.8 });
      ed.gesture = { kind: "key", pitch };
      return;
    }
    if (g.velH && pt.y >= g.velTop) {
      const i = velocityAt(g, pt.x);
      if (i === null) return;
      if (!ed.selected.has(i)) ed.selected = new Set([i]);
      ed.gesture = { kind: "velocity", index: i, before: ed.notes.map(copyNote), y0: pt.y, v0: ed.notes[i].v };
      pointerMove(e);
      return;
    }
    if (pt.y < g.gridTop) return;

    const hit = noteAt(g, pt.x, pt.y);
    if (hit) {
      if (e.ctrlKey || e.metaKey) {
        if (ed.selected.has(hit.index)) { ed.selected.delete(hit.index); schedule(); return; }
        ed.selected.add(hit.index);
      } else if (e.shiftKey) {
        ed.selected.add(hit.index);
      } else if (!ed.selected.has(hit.index)) {
        ed.selected = new Set([hit.index]);
      }
      const n = ed.notes[hit.index];
      ed.gesture = {
        kind: hit.edge ? "resize" : "move", index: hit.index, x0: pt.x, y0: pt.y, free,
        before: ed.notes.map(copyNote), anchor: songStart(n), anchorEnd: songStart(n) + n.l, moved: false,
      };
      schedule();
      return;
    }
    if (view().tool === "draw") { startAdd(g, pt, free); schedule(); return; }
    ed.gesture = { kind: "band", x0: pt.x, y0: pt.y, x1: pt.x, y1: pt.y, keep: additive ? new Set(ed.selected) : new Set() };
    if (!additive) ed.selected = new Set();
    schedule();
  }

  function pointerMove(e) {
    const gs = ed.gesture;
    if (!gs || !ed.clip) return;
    const g = layout();
    const pt = point(e);
    const free = e.altKey;
    if (gs.kind === "band") {
      gs.x1 = pt.x; gs.y1 = pt.y;
      const qa = qOf(g, Math.min(gs.x0, gs.x1)), qb = qOf(g, Math.max(gs.x0, gs.x1));
      const pa = pitchOf(g, Math.max(gs.y0, gs.y1)), pb = pitchOf(g, Math.min(gs.y0, gs.y1));
      ed.selected = new Set(gs.keep);
      ed.notes.forEach((n, i) => {
        const s = songStart(n);
        if (n.p >= pa && n.p <= pb && s < qb && s + n.l > qa) ed.selected.add(i);
      });
    } else if (gs.kind === "move") {
      const dq = snap(gs.anchor + (pt.x - gs.x0) / g.zoom, free || gs.free) - gs.anchor;
      const dp = Math.round((gs.y0 - pt.y) / g.row);
      if (!gs.moved && Math.abs(pt.x - gs.x0) < 3 && Math.abs(pt.y - gs.y0) < 3) return;
      gs.moved = true;
      const chosen = Array.from(ed.selected);
      const lowest = Math.min(...chosen.map((i) => gs.before[i].p)), highest = Math.max(...chosen.map((i) => gs.before[i].p));
      const shift = Math.min(127 - highest, Math.max(-lowest, dp));
      ed.notes = gs.before.map((n, i) => (ed.selected.has(i) ? Object.assign(copyNote(n), { s: n.s + dq, p: n.p + shift }) : n));
      if (shift !== gs.shift) {
        if (gs.sounding !== undefined) Hub.send("noteOff", { note: gs.sounding });
        gs.shift = shift;
        gs.sounding = gs.before[gs.index].p + shift;
        if (shift !== 0) Hub.send("noteOn", { note: gs.sounding, velocity: gs.before[gs.index].v / 127 });
        else gs.sounding = undefined;
      }
    } else if (gs.kind === "resize") {
      const end = snap(gs.anchorEnd + (pt.x - gs.x0) / g.zoom, free || gs.free);
      const dl = end - gs.anchorEnd;
      if (!gs.moved && Math.abs(pt.x - gs.x0) < 2) return;
      gs.moved = true;
      const shortest = Math.max(1 / 64, gridStep() > 0 && !(free || gs.free) ? Math.min(gridStep(), 0.25) : 1 / 64);
      ed.notes = gs.before.map((n, i) => (ed.selected.has(i) ? Object.assign(copyNote(n), { l: Math.max(shortest, n.l + dl) }) : n));
    } else if (gs.kind === "add") {
      const end = snap(qOf(g, pt.x), free);
      gs.note.l = Math.max(end - gs.at, free ? 1 / 64 : stepLength(gs.at));
    } else if (gs.kind === "velocity") {
      const v = Math.min(127, Math.max(1, Math.round(((g.velTop + g.velH - pt.y) / (g.velH - 6)) * 127)));
      const dv = v - gs.v0;
      gs.moved = true;
      ed.notes = gs.before.map((n, i) => {
        if (i === gs.index) return Object.assign(copyNote(n), { v });
        if (ed.selected.has(i)) return Object.assign(copyNote(n), { v: Math.min(127, Math.max(1, n.v + dv)) });
        return n;
      });
    }
    schedule();
  }

  function pointerUp(e) {
    const gs = ed.gesture;
    ed.gesture = null;
    if (!gs) return;
    if (gs.sounding !== undefined) Hub.send("noteOff", { note: gs.sounding });
    if (gs.kind === "key") Hub.send("noteOff", { note: gs.pitch });
    if (ed.clip) {
      const chosen = Array.from(ed.selected, (i) => ed.notes[i]);
      if (gs.kind === "add") {
        ed.lastLength = gs.note.l;
        commit("Add Note", ed.notes, [gs.note]);
      } else if (gs.moved && gs.kind === "move") {
        commit(chosen.length === 1 ? "Move Note" : "Move Notes", ed.notes, chosen);
      } else if (gs.moved && gs.kind === "resize") {
        ed.lastLength = ed.notes[gs.index].l;
        commit(chosen.length === 1 ? "Resize Note" : "Resize Notes", ed.notes, chosen);
      } else if (gs.moved && gs.kind === "velocity") {
        ed.lastVelocity = ed.notes[gs.index].v;
        commit("Change Velocity", ed.notes, chosen);
      } else if (gs.kind === "move" && !gs.moved && !(e.ctrlKey || e.metaKey || e.shiftKey)) {
        ed.selected = new Set([gs.index]);
      }
    }
    if (ed.pendingTracks) follow();
    schedule();
  }

  function doubleClick(e) {
    if (!ed.clip) return;
    const g = layout();
    const pt = point(e);
    if (pt.y < g.gridTop || pt.y >= g.gridBottom || pt.x < g.keyW) return;
    const hit = noteAt(g, pt.x, pt.y);
    if (hit) {
      commit("Delete Note", ed.notes.filter((n, i) => i !== hit.index), []);
      return;
    }
    if (view().tool === "draw") return;
    startAdd(g, pt, e.altKey);
    const note = ed.gesture.note;
    Hub.send("noteOff", { note: note.p });
    ed.gesture = null;
    commit("Add Note", ed.notes, [note]);
  }

  function wheel(e) {
    if (!ed.clip) return;
    e.preventDefault();
    const g = layout();
    const v = view();
    if (e.ctrlKey || e.metaKey) {
      const pt = point(e);
      zoomAround(e.deltaY < 0 ? 1 : -1, qOf(g, pt.x));
    } else if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) {
      const d = e.shiftKey ? e.deltaY : e.deltaX;
      ed.scrollQ = Math.max(0, ed.scrollQ + (d / g.zoom));
    } else {
      v.topPitch = Math.min(127, Math.max(10, v.topPitch + (e.deltaY < 0 ? 3 : -3)));
      saveViewSoon();
    }
    schedule();
  }

  function zoomAround(step, at) {
    const v = view();
    const g = layout();
    const q = Number.isFinite(at) ? at : qOf(g, g.keyW + (g.width - g.keyW) / 2);
    const x = xOf(g, q);
    v.zoom = Math.min(600, Math.max(4, v.zoom * Math.pow(1.25, step)));
    ed.scrollQ = Math.max(0, q - (x - g.keyW) / v.zoom);
    saveViewSoon();
    schedule();
  }

  let saveTimer = 0;
  function saveViewSoon() {
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => Hub.saveView(), 400);
  }

  // Escape during a drag puts the notes back as they were.
  function cancelGesture() {
    const gs = ed.gesture;
    if (!gs) return false;
    ed.gesture = null;
    if (gs.sounding !== undefined) Hub.send("noteOff", { note: gs.sounding });
    if (gs.before) ed.notes = gs.before;
    else if (gs.kind === "add") ed.notes = ed.notes.filter((n) => n !== gs.note);
    if (gs.kind === "band" || gs.kind === "add") ed.selected = new Set(gs.keep || []);
    if (ed.pendingTracks) follow();
    schedule();
    return true;
  }

  function keyDown(e) {
    if (!ed.clip) return;
    if (e.key === "Escape" && cancelGesture()) { e.preventDefault(); e.stopPropagation(); return; }
    const ctrl = e.ctrlKey || e.metaKey;
    const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    let command = null;
    if (k === "Delete" || k === "Backspace") command = "editorDelete";
    else if (ctrl && k === "c") command = "editorCopy";
    else if (ctrl && k === "x") command = "editorCut";
    else if (ctrl && k === "v") command = "editorPaste";
    else if (ctrl && k === "a") command = "editorSelectAll";
    else if (!ctrl && k === "q") command = "quantizeAgain";
    else if (!ctrl && k === "d") command = "editorDrawTool";
    else if (!ctrl && k === "s") command = "editorSelectTool";
    else if (!ctrl && k === "m") command = "noteMute";
    else if (k === "ArrowUp" || k === "ArrowDown") {
      const step = (k === "ArrowUp" ? 1 : -1) * (e.shiftKey ? 12 : 1);
      const chosen = selectedNotes();
      if (chosen.length && chosen.every((n) => n.p + step >= 0 && n.p + step <= 127)) changeSelected("Transpose", (n) => { n.p += step; });
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    if (!command) return;
    e.preventDefault();
    e.stopPropagation();
    Hub.run(command);
  }

  // ---- the panel

  function build() {
    if (ed.panel) return;
    ed.panel = Hub.dockPanel("editor", "bottom");
    ed.panel.classList.add("piano-roll");
    ed.title = el("span", { class: "editor-title" });
    const tool = (name, label, command) => {
      const b = el("button", { class: "editor-tool", text: label, dataset: { tool: name, command } });
      b.addEventListener("click", () => Hub.run(command));
      return b;
    };
    ed.snapSelect = el("select", { class: "editor-snap", "aria-label": "Snap" },
      snaps.map(([label, value]) => el("option", { value: String(value), text: label })));
    ed.snapSelect.addEventListener("change", () => {
      view().snap = Number(ed.snapSelect.value);
      Hub.saveView();
      schedule();
    });
    const action = (label, command, title) => {
      const b = el("button", { text: label, title, dataset: { command } });
      b.addEventListener("click", () => Hub.run(command));
      return b;
    };
    ed.velocityButton = action("Velocity", "editorVelocityLane", "Show or hide the velocity lane");
    ed.toolbar = el("div", { class: "editor-toolbar", role: "toolbar", "aria-label": "Piano roll" },
      ed.title,
      el("span", { class: "editor-tools" }, tool("select", "Select", "editorSelectTool"), tool("draw", "Draw", "editorDrawTool")),
      el("label", { class: "editor-snap-label" }, el("span", { text: "Snap" }), ed.snapSelect),
      action("Quantize…", "quantize", "Quantize the selected notes"),
      action("Operators…", "noteOperators", "The selected notes' operators"),
      ed.velocityButton,
      action("−", "editorZoomOut", "Zoom out"),
      action("+", "editorZoomIn", "Zoom in"),
      el("span", { class: "editor-spacer" }),
      action("Close", "closeEditor", "Close the piano roll"));
    ed.canvas = el("canvas", { class: "editor-canvas", tabindex: "0", "aria-label": "Notes" });
    ed.empty = el("div", { class: "editor-empty", hidden: true });
    ed.panel.append(ed.toolbar, el("div", { class: "editor-body" }, ed.canvas, ed.empty));
    ed.canvas.addEventListener("pointerdown", pointerDown);
    ed.canvas.addEventListener("pointermove", pointerMove);
    ed.canvas.addEventListener("pointerup", pointerUp);
    ed.canvas.addEventListener("pointercancel", pointerUp);
    ed.canvas.addEventListener("dblclick", doubleClick);
    ed.canvas.addEventListener("wheel", wheel, { passive: false });
    // Keys reach the roll wherever its focus is, but for typing in its fields.
    ed.panel.addEventListener("keydown", (e) => {
      if (e.target && e.target.closest && e.target.closest("input, select, textarea")) return;
      keyDown(e);
    });
    ed.canvas.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      const g = layout();
      const pt = point(e);
      const hit = noteAt(g, pt.x, pt.y);
      if (hit && !ed.selected.has(hit.index)) { ed.selected = new Set([hit.index]); schedule(); }
      Hub.showMenu(Hub.menus.notes.items(), e.clientX, e.clientY);
    });
    ed.panel.addEventListener("focusin", () => { ed.focused = true; });
    ed.panel.addEventListener("focusout", () => { ed.focused = ed.panel.contains(document.activeElement); });
    new ResizeObserver(schedule).observe(ed.canvas);
  }

  function drawHeader() {
    if (!ed.panel) return;
    const v = view();
    const name = ed.track ? String(ed.track.name || "") : "";
    ed.title.textContent = name ? name + " · notes" : "Notes";
    ed.title.title = name;
    ed.toolbar.querySelectorAll(".editor-tool").forEach((b) => b.classList.toggle("on", b.dataset.tool === v.tool));
    ed.snapSelect.value = String(v.snap);
    ed.velocityButton.classList.toggle("on", v.velocity);
    ed.empty.hidden = !!ed.clip;
    ed.empty.textContent = ed.clip ? "" : "That clip isn't in the song any more.";
  }

  function open(trackId, clipId) {
    build();
    const fresh = trackId !== ed.trackId || clipId !== ed.clipId;
    ed.trackId = trackId;
    ed.clipId = clipId;
    if (fresh) { ed.selected = new Set(); ed.notes = []; ed.onTheirWay.forget(); }
    load();
    Hub.showDocked("editor", true);
    if (fresh && ed.clip) {
      ed.scrollQ = Math.max(0, ed.clip.start - 0.5);
      // The dock shows now, so the canvas has its size: the clip's notes
      // go in the middle rows.
      const g = layout();
      const rows = Math.max(1, Math.floor((g.gridBottom - g.gridTop) / g.row));
      if (ed.notes.length) {
        const high = Math.max(...ed.notes.map((n) => n.p)), low = Math.min(...ed.notes.map((n) => n.p));
        view().topPitch = Math.min(127, Math.max(10, Math.round((high + low) / 2 + rows / 2)));
      }
    }
    drawHeader();
    schedule();
    ed.canvas.focus();
  }

  // ---- state from the program

  Hub.on("clipOpen", (request) => {
    if (!request) return;
    const trackId = Number(typeof request.track === "object" && request.track ? request.track.id : request.track);
    const clipId = Number(typeof request.clip === "object" && request.clip ? request.clip.id : request.clip);
    const { clip } = Hub.clipOf(trackId, clipId);
    const kind = request.kind || (clip && clip.audioFile ? "audio" : "midi");
    if (kind !== "midi") return;
    open(trackId, clipId);
  });

  // A hidden roll reads its clip again when it opens.
  Hub.on("tracks", follow);
  // The play position line moves with "status"; nothing else in it draws here.
  let shownPlay = NaN;
  Hub.on("status", (status) => {
    const play = Number(status && status.transport && status.transport.ppq);
    if (play === shownPlay || !ed.panel || ed.panel.hidden || !ed.clip) return;
    shownPlay = play;
    schedule();
  });
  Hub.on("settings", schedule);
  Hub.on("view", () => { if (ed.panel) { drawHeader(); schedule(); } });
  Hub.on("docked", (d) => { if (d && d.name === "editor" && d.shown) follow(); });
  Hub.on("zoom", (z) => {
    if (!ed.panel || ed.panel.hidden || !ed.panel.contains(document.activeElement)) return;
    zoomAround(Number(z && z.step) || 0);
  });

  // ---- commands and the Notes menu

  Hub.command("openEditor", () => {
    const current = Hub.selection && Hub.selection.current ? Hub.selection.current() : null;
    const track = current || Hub.channel((Hub.state.tracks || {}).selected);
    if (!track || !Array.isArray(track.clips) || !track.clips.length) {
      Hub.toast("The selected track has no clip to edit.");
      return;
    }
    const first = track.clips.slice().sort((a, b) => num(a.start, 0) - num(b.start, 0))[0];
    Hub.emit("clipOpen", { track: track.id, clip: first.id, kind: first.audioFile ? "audio" : "midi" });
  });
  Hub.command("closeEditor", () => { if (ed.panel) Hub.showDocked("editor", false); });
  Hub.command("editorSelectTool", () => { view().tool = "select"; drawHeader(); Hub.saveView(); });
  Hub.command("editorDrawTool", () => { view().tool = "draw"; drawHeader(); Hub.saveView(); });
  Hub.command("editorVelocityLane", () => { const v = view(); v.velocity = !v.velocity; drawHeader(); Hub.saveView(); schedule(); });
  Hub.command("editorZoomIn", () => zoomAround(1));
  Hub.command("editorZoomOut", () => zoomAround(-1));
  Hub.command("editorSelectAll", () => { ed.selected = new Set(ed.notes.map((n, i) => i)); schedule(); });
  Hub.command("editorDelete", deleteSelected);
  Hub.command("editorCopy", copySelected);
  Hub.command("editorCut", () => {
    if (!copySelected()) return;
    ed.clipboard.pasted = ed.clipboard.from - ed.clipboard.span;
    const count = ed.selected.size;
    commit(count === 1 ? "Cut Note" : "Cut Notes", ed.notes.filter((n, i) => !ed.selected.has(i)), []);
  });
  Hub.command("editorPaste", paste);
  Hub.command("noteMute", () => {
    const chosen = selectedNotes();
    const mute = !chosen.every((n) => n.m);
    changeSelected(mute ? "Mute Notes" : "Unmute Notes", (n) => { n.m = mute; });
  });
  Hub.command("noteOperatorsClear", () => changeSelected("Clear Note Operators", (n) => { n.ops = null; }));
  for (const [name] of conditions) Hub.command("noteCondition." + (name || "always"), () => setCondition(name));
  Hub.command("noteOperators", () => openOperators());

  Hub.menu("notes", "Notes", () => {
    const chosen = selectedNotes();
    const none = !ed.clip || !chosen.length;
    const current = chosen.length ? readOperators(chosen[0].ops).oc : null;
    const same = chosen.length && chosen.every((n) => readOperators(n.ops).oc === current);
    return [
      { label: "Open Editor", command: "openEditor" },
      "-",
      { label: "Select All", command: "editorSelectAll", disabled: !ed.clip, keys: "Ctrl+A" },
      { label: "Copy", command: "editorCopy", disabled: none, keys: "Ctrl+C" },
      { label: "Cut", command: "editorCut", disabled: none, keys: "Ctrl+X" },
      { label: "Paste", command: "editorPaste", disabled: !ed.clip || !ed.clipboard, keys: "Ctrl+V" },
      { label: "Delete", command: "editorDelete", disabled: none, keys: "Delete" },
      { label: "Mute", command: "noteMute", disabled: none, keys: "M", checked: chosen.length ? chosen.every((n) => n.m) : false },
      "-",
      { label: "Quantize…", command: "quantize", disabled: !ed.clip },
      { label: "Quantize Again", command: "quantizeAgain", disabled: !ed.clip, keys: "Q" },
      "-",
      { label: "Note Operators…", command: "noteOperators", disabled: none },
    ].concat(conditions.map(([name, label]) => ({
      label, command: "noteCondition." + (name || "always"), disabled: none, checked: same ? current === name : false,
    })), [{ label: "Clear Operators", command: "noteOperatorsClear", disabled: none }]);
  });

  // ---- the note form: every operator of the selected notes

  function openOperators() {
    const chosen = selectedNotes();
    if (!ed.clip || !chosen.length) { Hub.toast("Select the notes first."); return; }
    const r = readOperators(chosen[0].ops);
    const number = (name, label, value, min, max, unit) => {
      const input = el("input", { type: "number", name, min, max, step: 1, value: String(value), "aria-label": label });
      return [input, el("label", { class: "field" }, el("span", { text: label }), input, unit ? el("span", { class: "unit", text: unit }) : null)];
    };
    const [chance, chanceRow] = number("chance", "Chance", r.c, 0, 100, "%");
    const [spread, spreadRow] = number("velocitySpread", "Velocity spread", r.vs, 0, 100, "%");
    const [count, countRow] = number("repeatCount", "Repeats", r.rn, 0, 64, "");
    const rates = [["Off", 0], ["1/128", 1 / 32], ["1/64", 1 / 16], ["1/32", 0.125], ["1/16", 0.25], ["1/8", 0.5], ["1/4", 1], ["1/2", 2], ["1 bar", 4]];
    const rate = el("select", { name: "repeatRate", "aria-label": "Repeat every" },
      rates.map(([label, value]) => el("option", { value: String(value), text: label })));
    if (!rates.some(([, value]) => Math.abs(value - r.rr) < 1e-9) && r.rr > 0) rate.append(el("option", { value: String(r.rr), text: String(r.rr) }));
    rate.value = String(rates.find(([, value]) => Math.abs(value - r.rr) < 1e-9) ? rates.find(([, value]) => Math.abs(value - r.rr) < 1e-9)[1] : r.rr);
    const [curve, curveRow] = number("repeatCurve", "Repeat curve", r.rc, -100, 100, "");
    const [repeatVelocity, repeatVelocityRow] = number("repeatVelocity", "Repeat velocity", r.rv, -100, 100, "%");
    const condition = el("select", { name: "condition", "aria-label": "Condition" },
      conditions.map(([name, label]) => el("option", { value: name, text: label })));
    condition.value = r.oc;
    const cycle = el("select", { name: "cycle", "aria-label": "Cycle" },
      el("option", { value: "0", text: "Off" }), [2, 3, 4, 5, 6, 7, 8].map((k) => el("option", { value: String(k), text: k + " passes" })));
    cycle.value = String(r.rl);
    const passes = el("span", { class: "passes" });
    const drawPasses = (mask) => {
      const length = Number(cycle.value);
      passes.replaceChildren(...Array.from({ length }, (x, k) => el("label", { class: "pass" },
        el("input", { type: "checkbox", name: "pass" + (k + 1), checked: !!(mask & (1 << k)), "aria-label": "Pass " + (k + 1) }),
        el("span", { text: String(k + 1) }))));
    };
    const maskNow = () => Array.from(passes.querySelectorAll("input")).reduce((m, box, k) => m | (box.checked ? 1 << k : 0), 0);
    drawPasses(r.rl > 1 ? r.rm : 255);
    cycle.addEventListener("change", () => {
      // Passes the cycle didn't have yet start on.
      const shown = passes.children.length;
      drawPasses((maskNow() | (255 & ~((1 << shown) - 1))) & 255);
    });
    const clampInt = (input, lo, hi, d) => {
      const v = Number(input.value);
      return Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : d;
    };
    Hub.dialog({
      title: chosen.length === 1 ? "Note Operators" : `Note Operators (${chosen.length} notes)`,
      name: "note-operators",
      content: [
        chanceRow, spreadRow,
        el("h3", { text: "Repeats" }), countRow,
        el("label", { class: "field" }, el("span", { text: "Repeat every" }), rate),
        curveRow, repeatVelocityRow,
        el("h3", { text: "When it plays" }),
        el("label", { class: "field" }, el("span", { text: "Condition" }), condition),
        el("label", { class: "field" }, el("span", { text: "Cycle" }), cycle),
        el("div", { class: "field" }, el("span", { text: "Plays on passes" }), passes),
      ],
      buttons: [
        { label: "Cancel" },
        {
          label: "Apply", primary: true, run: () => {
            let rn = clampInt(count, 0, 64, 0);
            if (rn < 2) rn = 0;
            const next = {
              c: clampInt(chance, 0, 100, 100), vs: clampInt(spread, 0, 100, 0), rn,
              rr: rn ? 0 : Number(rate.value) || 0,
              rc: clampInt(curve, -100, 100, 0), rv: clampInt(repeatVelocity, -100, 100, 0),
              oc: condition.value, rl: Number(cycle.value) > 1 ? Number(cycle.value) : 0, rm: 255,
            };
            if (next.rl) next.rm = maskNow() & ((1 << next.rl) - 1);
            const ops = writeOperators(next);
            changeSelected("Note Operators", (n) => { n.ops = ops ? Object.assign({}, ops) : null; });
          },
        },
      ],
    });
  }

  // What the quantize panel and the tests use.
  Hub.editor = {
    barAt, quantized, readOperators, writeOperators, noteFromVar, noteToVar, conditions,
    isOpen: () => !!(ed.panel && !ed.panel.hidden && ed.clip),
    clip: () => (ed.clip ? { trackId: ed.trackId, clipId: ed.clipId, start: ed.clip.start, length: ed.clip.length, offset: ed.clip.offset } : null),
    notes: () => ed.notes.map(copyNote),
    selection: () => Array.from(ed.selected).sort((a, b) => a - b),
    select: (indices) => { ed.selected = new Set((indices || []).filter((i) => i >= 0 && i < ed.notes.length)); schedule(); },
    // The notes the edit works on (the selection, else all) changed through
    // `change(note, songStart)`; one edit.
    changeNotes: (label, change) => {
      if (!ed.clip) return false;
      const all = !ed.selected.size;
      const chosen = [];
      const notes = ed.notes.map((n, i) => {
        if (!all && !ed.selected.has(i)) return n;
        const c = copyNote(n);
        change(c, songStart(n), ed.clip);
        chosen.push(c);
        return c;
      });
      return commit(label, notes, all ? [] : chosen);
    },
    // Where a note's rectangle and velocity stem lie, in page pixels.
    noteBox: (i) => {
      const n = ed.notes[i];
      if (!n || !ed.canvas) return null;
      const g = layout();
      const box = ed.canvas.getBoundingClientRect();
      const x0 = xOf(g, songStart(n)), x1 = xOf(g, songStart(n) + n.l), y = yOf(g, n.p);
      return { left: box.left + x0, right: box.left + x1, top: box.top + y, bottom: box.top + y + g.row, stem: box.left + x0 + 1.5, velocityTop: box.top + g.velTop, velocityBottom: box.top + g.velTop + g.velH };
    },
    // The page point of a song position and pitch, and the grid's geometry.
    pointOf: (q, pitch) => {
      const g = layout();
      const box = ed.canvas.getBoundingClientRect();
      return { x: box.left + xOf(g, q), y: box.top + yOf(g, pitch) + g.row / 2 };
    },
    geometry: () => Object.assign({ scroll: ed.scrollQ }, layout()),
    redraw: () => { if (ed.canvas) draw(); },
  };
})();
