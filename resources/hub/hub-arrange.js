// The arrangement: a time ruler, one lane per track beside the track list's
// headers, the tracks' clips (MIDI notes drawn small, audio as waveforms from
// "audioPeaks"), automation lanes, the takes growing while they record, the
// loop range and the playhead. Clip gestures go out as one "clipEdits" each;
// zoom, scroll and lane heights live in Hub.view.arrange.
(function () {
  "use strict";
  const { el } = Hub;

  const rulerHeight = 26;
  const edgeGrab = 6;          // pixels at a clip's ends that resize it
  const autoLaneHeight = 44;   // one shown automation lane under a track's clips
  const minZoom = 1, maxZoom = 640;

  const ui = {};
  let tracksState = {};
  let channels = [];                 // tracks, FX channels and buses, in the list's order
  const byId = new Map();            // track id -> track
  const liveClips = new Map();       // track id -> clips from "takeClips" while recording
  const peaks = new Map();           // audio file -> { peaks, length, buckets }
  const takes = new Map();           // track id -> { ppq, rate, bucket, peaks: [] }
  let songChannel = { map: {} };
  let transport = {};
  let selected = new Set();          // "trackId:clipId"
  let lanes = [];                    // { id, track, y, h, clipH, auto: [{ lane, y, h }] }
  let listBottom = Infinity;
  let drawn = [];                    // clip rectangles as last drawn
  let drawnView = { zoom: 24, scrollX: 0 };
  let gesture = null;
  let menuPpq = 0;
  let menuTrack = 0;
  let dirty = false, overlayDirty = false, frameQueued = false;
  let saveTimer = 0;

  // ---- view state ------------------------------------------------------

  // The view being shown; it goes into Hub.view (and so into the song) only
  // once the user changes it.
  let current = normalise(null);

  function normalise(given) {
    const v = given && typeof given === "object" && !Array.isArray(given) ? JSON.parse(JSON.stringify(given)) : {};
    if (!(Number(v.zoom) >= minZoom && Number(v.zoom) <= maxZoom)) v.zoom = 24;
    if (!(Number(v.scrollX) >= 0)) v.scrollX = 0;
    if (!v.heights || typeof v.heights !== "object") v.heights = {};
    if (!v.automation || typeof v.automation !== "object") v.automation = {};
    return v;
  }

  function view() { return current; }

  function saveSoon() {
    Hub.view.arrange = current;
    clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      const list = document.getElementById("track-list");
      if (list && list.offsetParent) current.scrollY = list.scrollTop;
      Hub.saveView();
    }, 400);
  }

  // ---- time ------------------------------------------------------------

  // The bars as runs of one signature: { bar, ppq, num, den, barLen }.
  function signatureRuns() {
    const map = songChannel.map || {};
    let list = Array.isArray(map.signatures) ? map.signatures.filter((s) => Array.isArray(s) && s.length >= 3) : [];
    list = list.map((s) => [Math.max(0, Math.round(Number(s[0]) || 0)), Math.max(1, Number(s[1]) || 4), Math.max(1, Number(s[2]) || 4)])
      .sort((a, b) => a[0] - b[0]);
    if (!list.length || list[0][0] > 0) {
      list.unshift([0, Math.max(1, Number(transport.numerator) || 4), Math.max(1, Number(transport.denominator) || 4)]);
    }
    const runs = [];
    let ppq = 0;
    for (let i = 0; i < list.length; ++i) {
      const [bar, num, den] = list[i];
      if (runs.length) {
        const last = runs[runs.length - 1];
        if (bar <= last.bar) { runs[runs.length - 1] = Object.assign(last, { num, den, barLen: num * 4 / den }); continue; }
        ppq = last.ppq + (bar - last.bar) * last.barLen;
      }
      runs.push({ bar, ppq, num, den, barLen: num * 4 / den });
    }
    return runs;
  }

  function runAt(ppq, runs) {
    let run = runs[0];
    for (const r of runs) if (r.ppq <= ppq + 1e-9) run = r; else break;
    return run;
  }

  function barToPpq(bar) {
    const runs = signatureRuns();
    let run = runs[0];
    for (const r of runs) if (r.bar <= bar) run = r; else break;
    return run.ppq + (bar - run.bar) * run.barLen;
  }

  // 0-based bar, beat and the fraction into the beat of a position.
  function barBeat(ppq) {
    const runs = signatureRuns();
    const run = runAt(ppq, runs);
    const into = Math.max(0, ppq - run.ppq);
    const bars = Math.floor(into / run.barLen + 1e-9);
    const inBar = into - bars * run.barLen;
    const beatLen = 4 / run.den;
    return { bar: run.bar + bars, beat: Math.floor(inBar / beatLen + 1e-9), run };
  }

  // Tempo changes as [ppq, bpm]; seconds and quarter notes across them
  // (ramps are taken as steps, which is close enough to place a take).
  function tempoPoints() {
    const map = songChannel.map || {};
    const list = Array.isArray(map.tempos) ? map.tempos.filter((t) => Array.isArray(t) && Number(t[1]) > 0) : [];
    const points = list.map((t) => [Math.max(0, Number(t[0]) || 0), Number(t[1])]).sort((a, b) => a[0] - b[0]);
    if (!points.length || points[0][0] > 0) points.unshift([0, Number(transport.bpm) > 0 ? Number(transport.bpm) : (points[0] ? points[0][1] : 120)]);
    return points;
  }

  function ppqToSeconds(ppq) {
    const points = tempoPoints();
    let seconds = 0;
    for (let i = 0; i < points.length; ++i) {
      const end = i + 1 < points.length ? Math.min(ppq, points[i + 1][0]) : ppq;
      if (end <= points[i][0]) break;
      seconds += (end - points[i][0]) * 60 / points[i][1];
    }
    return seconds;
  }

  function secondsToPpq(seconds) {
    const points = tempoPoints();
    let left = seconds;
    for (let i = 0; i < points.length; ++i) {
      const span = i + 1 < points.length ? (points[i + 1][0] - points[i][0]) * 60 / points[i][1] : Infinity;
      if (left <= span) return points[i][0] + left * points[i][1] / 60;
      left -= span;
    }
    return 0;
  }

  // The grid: the finest step at least 10 pixels wide, whole bars from a bar up.
  function gridStep(ppq) {
    const zoom = view().zoom;
    const run = runAt(ppq, signatureRuns());
    for (const q of [0.0625, 0.125, 0.25, 0.5, 1, 2]) if (q < run.barLen && q * zoom >= 10) return q;
    let bars = 1;
    while (bars * run.barLen * zoom < 10 && bars < 1024) bars *= 2;
    return bars * run.barLen;
  }

  function snap(ppq, force) {
    if (!force && view().snap === false) return Math.max(0, ppq);
    const runs = signatureRuns();
    const run = runAt(ppq, runs);
    const step = gridStep(ppq);
    const snapped = run.ppq + Math.round((ppq - run.ppq) / step) * step;
    return Math.max(0, Math.round(snapped * 1e6) / 1e6);
  }

  function xOf(ppq) { return (ppq - view().scrollX) * view().zoom; }
  function ppqAt(x) { return x / view().zoom + view().scrollX; }

  // ---- the state -------------------------------------------------------

  function clipsOf(track) {
    if (liveClips.has(track.id)) return liveClips.get(track.id);
    return Array.isArray(track.clips) ? track.clips : [];
  }

  function isAudio(clip) { return !!(clip && clip.audioFile); }
  function keyOf(trackId, clipId) { return trackId + ":" + clipId; }

  function findClip(trackId, clipId) {
    const track = byId.get(Number(trackId));
    if (!track) return null;
    return clipsOf(track).find((c) => Number(c.id) === Number(clipId)) || null;
  }

  function takeTracks(state) {
    tracksState = state || {};
    channels = [];
    byId.clear();
    for (const group of [tracksState.tracks, tracksState.fxChannels, tracksState.busChannels]) {
      if (!Array.isArray(group)) continue;
      for (const track of group) {
        if (!track || !Number.isFinite(Number(track.id))) continue;
        channels.push(track);
        byId.set(Number(track.id), track);
      }
    }
    if (!transport.recording) liveClips.clear();
    for (const key of Array.from(selected)) {
      const [t, c] = key.split(":");
      if (!findClip(t, c)) selected.delete(key);
    }
    invalidate();
  }

  function selectedClips() {
    const result = [];
    for (const key of selected) {
      const [t, c] = key.split(":").map(Number);
      const clip = findClip(t, c);
      if (clip) result.push({ trackId: t, clip });
    }
    return result;
  }

  function setSelection(keys) {
    selected = new Set(keys);
    invalidate();
    Hub.emit("clipSelection", Array.from(selected));
  }

  // ---- layout ----------------------------------------------------------

  function shownAutomation(track) {
    const shown = view().automation[track.id];
    if (!shown) return [];
    const list = Array.isArray(track.automation) ? track.automation : [];
    // Shown: every lane of the track, plus an empty volume lane to draw on.
    const result = list.slice();
    if (!result.some((l) => l.kind === "volume")) result.unshift({ kind: "volume", slot: 0, param: 0, points: [] });
    return result;
  }

  // The height a track's header should have: the one the user gave its lane
  // or the track's own, plus its shown automation lanes.
  function wantedHeight(track) {
    const given = Number(view().heights[track.id]);
    const own = Number(track.height);
    const base = given >= 30 ? given : own >= 30 ? own : 0;
    const extra = shownAutomation(track).length * autoLaneHeight;
    return base || extra ? (base || 56) + extra : 0;
  }

  // Lanes follow the headers of the track list: same order, same heights,
  // same scroll. Without the list on screen they stack by themselves.
  function layout() {
    const list = document.getElementById("track-list");
    const bodyTop = ui.body.getBoundingClientRect().top;
    const result = [];
    const rows = list && list.offsetParent ? list.querySelectorAll(".track[data-id]") : [];
    const rowById = new Map();
    rows.forEach((row) => rowById.set(Number(row.dataset.id), row));
    for (const track of channels) {
      const row = rowById.get(Number(track.id));
      if (row) {
        const want = wantedHeight(track);
        const px = want ? want + "px" : "";
        if (row.style.height !== px) { row.style.height = px; row.style.boxSizing = want ? "border-box" : ""; }
      }
    }
    // Below the list's visible end (where Main's strip sits) no lane shows.
    listBottom = list && list.offsetParent ? list.getBoundingClientRect().bottom - bodyTop : Infinity;
    let y = -(Number(view().scrollY) || 0);
    for (const track of channels) {
      const row = rowById.get(Number(track.id));
      let top, h;
      if (row) {
        const box = row.getBoundingClientRect();
        top = box.top - bodyTop;
        h = box.height;
      } else {
        top = y;
        h = wantedHeight(track) || 56;
        y += h;
      }
      const auto = shownAutomation(track);
      const clipH = Math.max(20, h - auto.length * autoLaneHeight);
      const autoLanes = auto.map((lane, i) => ({ lane, y: top + clipH + i * autoLaneHeight, h: autoLaneHeight }));
      result.push({ id: Number(track.id), track, y: top, h, clipH, auto: autoLanes });
    }
    lanes = result;
  }

  // ---- drawing ---------------------------------------------------------

  function invalidate() { dirty = true; queue(); }
  function invalidateOverlay() { overlayDirty = true; queue(); }
  function queue() {
    if (frameQueued) return;
    frameQueued = true;
    requestAnimationFrame(frame);
  }

  function frame() {
    frameQueued = false;
    colours.clear();
    if (!ui.body) return;
    if (dirty) { dirty = false; overlayDirty = true; fit(); layout(); drawRuler(); drawLanes(); Hub.emit("arrangeDrawn", {}); }
    if (overlayDirty) { overlayDirty = false; drawOverlay(); }
  }

  function fit() {
    for (const canvas of [ui.ruler, ui.lanes, ui.overlay]) Hub.fitCanvas(canvas);
  }

  function context(canvas) {
    const g = canvas.getContext("2d");
    const ratio = canvas.width / Math.max(1, canvas.clientWidth);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    return g;
  }

  // The look's colours, read once per drawing rather than once per clip.
  let palette = null;
  function css(name, fallback) {
    if (!palette) palette = getComputedStyle(document.documentElement);
    const v = palette.getPropertyValue(name).trim();
    return v || fallback;
  }

  function colourOf(track) {
    return /^#[0-9A-Fa-f]{6}$/.test(String(track.colour || "")) ? track.colour : "#3a7bd5";
  }

  function alpha(hex, a) {
    const n = parseInt(hex.slice(1), 16);
    return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${a})`;
  }

  // Visits the grid lines between two positions: fn(ppq, isBar, bar).
  function eachGridLine(from, to, step, fn) {
    const runs = signatureRuns();
    for (let i = 0; i < runs.length; ++i) {
      const run = runs[i];
      const end = i + 1 < runs.length ? runs[i + 1].ppq : Infinity;
      if (end < from || run.ppq > to) continue;
      const s = step >= run.barLen ? Math.max(run.barLen, Math.round(step / run.barLen) * run.barLen) : step;
      let k = Math.max(0, Math.floor((from - run.ppq) / s));
      for (let p = run.ppq + k * s; p <= Math.min(to, end - 1e-9); p = run.ppq + ++k * s) {
        const intoBar = (p - run.ppq) / run.barLen;
        const isBar = Math.abs(intoBar - Math.round(intoBar)) < 1e-6;
        fn(p, isBar, run.bar + Math.round(intoBar));
      }
    }
  }

  function drawRuler() {
    ui.rulerCache.width = ui.ruler.width;
    ui.rulerCache.height = ui.ruler.height;
    const g = ui.rulerCache.getContext("2d");
    const ratio = ui.ruler.width / Math.max(1, ui.ruler.clientWidth);
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    const w = ui.ruler.clientWidth, h = ui.ruler.clientHeight;
    g.fillStyle = css("--panel", "#2b2d31");
    g.fillRect(0, 0, w, h);
    const from = ppqAt(0), to = ppqAt(w);
    // The loop range.
    const ls = Number(transport.loopStart), le = Number(transport.loopEnd);
    if (le > ls) {
      g.fillStyle = transport.loop ? alpha(accentHex(), 0.45) : "rgba(255, 255, 255, 0.10)";
      g.fillRect(xOf(ls), 0, (le - ls) * view().zoom, h);
    }
    // Bar numbers where they fit, ticks for the grid.
    const run = runAt(from, signatureRuns());
    let labelBars = 1;
    while (labelBars * run.barLen * view().zoom < 36 && labelBars < 4096) labelBars *= 2;
    g.font = "11px system-ui, sans-serif";
    g.textBaseline = "top";
    eachGridLine(from, to, Math.min(gridStep(from), run.barLen), (p, isBar, bar) => {
      const x = Math.round(xOf(p)) + 0.5;
      g.strokeStyle = isBar ? "rgba(255, 255, 255, 0.45)" : "rgba(255, 255, 255, 0.18)";
      g.beginPath();
      g.moveTo(x, isBar ? h * 0.35 : h * 0.7);
      g.lineTo(x, h);
      g.stroke();
      if (isBar && bar % labelBars === 0) {
        g.fillStyle = css("--ink", "#d6d7d9");
        g.fillText(String(bar + 1), x + 3, 3);
      }
    });
    g.fillStyle = "rgba(0, 0, 0, 0.35)";
    g.fillRect(0, h - 1, w, 1);
  }

  const colours = new Map();
  function accentHex() {
    if (!colours.has("accent")) {
      const v = css("--accent", "#25984d");
      colours.set("accent", /^#[0-9A-Fa-f]{6}$/.test(v) ? v : "#25984d");
    }
    return colours.get("accent");
  }
  function recordColour() {
    if (!colours.has("record")) colours.set("record", css("--record", "#d0483e"));
    return colours.get("record");
  }

  function drawLanes() {
    const g = context(ui.lanes);
    const w = ui.lanes.clientWidth, full = ui.lanes.clientHeight;
    const h = Math.max(0, Math.min(full, listBottom));
    g.clearRect(0, 0, w, full);
    if (h < full) {
      g.fillStyle = css("--panel", "#2b2d31");
      g.fillRect(0, h, w, full - h);
    }
    g.save();
    g.beginPath();
    g.rect(0, 0, w, h);
    g.clip();
    try { drawLaneContents(g, w, h); } finally { g.restore(); }
  }

  function drawLaneContents(g, w, h) {
    g.fillStyle = css("--work", "#1e1f22");
    g.fillRect(0, 0, w, h);
    const from = ppqAt(0), to = ppqAt(w);
    const trackSelection = new Set(Hub.state.selection || []);

    for (let i = 0; i < lanes.length; ++i) {
      const lane = lanes[i];
      if (lane.y + lane.h < 0 || lane.y > h) continue;
      if (trackSelection.has(lane.id)) { g.fillStyle = "rgba(255, 255, 255, 0.04)"; g.fillRect(0, lane.y, w, lane.h); }
      g.fillStyle = "rgba(0, 0, 0, 0.35)";
      g.fillRect(0, Math.round(lane.y + lane.h) - 1, w, 1);
    }

    // The grid over the lanes' whole height.
    eachGridLine(from, to, gridStep(from), (p, isBar) => {
      g.fillStyle = isBar ? "rgba(255, 255, 255, 0.10)" : "rgba(255, 255, 255, 0.04)";
      g.fillRect(Math.round(xOf(p)), 0, 1, h);
    });
    const ls = Number(transport.loopStart), le = Number(transport.loopEnd);
    if (transport.loop && le > ls) {
      g.fillStyle = alpha(accentHex(), 0.07);
      g.fillRect(xOf(ls), 0, (le - ls) * view().zoom, h);
    }

    drawn = [];
    drawnView = { zoom: view().zoom, scrollX: view().scrollX };
    for (const lane of lanes) {
      if (lane.y + lane.h < 0 || lane.y > h) continue;
      const colour = colourOf(lane.track);
      for (const clip of clipsOf(lane.track)) {
        const start = Number(clip.start) || 0, length = Math.max(0, Number(clip.length) || 0);
        const x0 = xOf(start), x1 = xOf(start + length);
        const rect = { trackId: lane.id, clipId: Number(clip.id), x: x0, y: lane.y + 1, w: Math.max(1, x1 - x0), h: lane.clipH - 2,
          kind: isAudio(clip) ? "audio" : "midi", selected: selected.has(keyOf(lane.id, clip.id)) };
        if (x1 < 0 || x0 > w) continue;
        drawn.push(rect);
        drawClip(g, rect, clip, lane.track, colour);
      }
      const take = takes.get(lane.id);
      if (take && take.peaks.length) drawTake(g, lane, take);
      for (const auto of lane.auto) drawAutomation(g, auto, w);
    }
  }

  function drawClip(g, r, clip, track, colour) {
    const x = Math.max(r.x, -2), right = Math.min(r.x + r.w, ui.lanes.clientWidth + 2);
    const muted = !!clip.muted;
    g.fillStyle = muted ? "rgba(120, 120, 120, 0.35)" : alpha(colour, 0.55);
    g.fillRect(x, r.y, right - x, r.h);
    g.fillStyle = muted ? "rgba(140, 140, 140, 0.6)" : alpha(colour, 0.95);
    g.fillRect(x, r.y, right - x, Math.min(14, r.h));
    g.save();
    g.beginPath();
    g.rect(x, r.y, right - x, r.h);
    g.clip();
    const name = isAudio(clip) ? String(clip.fileName || "") : String(track.name || "");
    g.fillStyle = "#ffffff";
    g.font = "10px system-ui, sans-serif";
    g.textBaseline = "top";
    if (r.w > 14) g.fillText(name + (clip.missing ? " (missing)" : ""), Math.max(r.x, 0) + 3, r.y + 2);
    const body = { x: r.x, y: r.y + 15, w: r.w, h: r.h - 16 };
    if (body.h > 3) {
      if (isAudio(clip)) drawWave(g, body, clip, x, right);
      else drawNotes(g, body, clip, x, right);
    }
    g.restore();
    if (isAudio(clip)) drawFades(g, r, clip);
    g.lineWidth = r.selected ? 2 : 1;
    g.strokeStyle = clip.recording ? recordColour() : r.selected ? "#ffffff" : "rgba(0, 0, 0, 0.5)";
    g.strokeRect(r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1);
    g.lineWidth = 1;
  }

  function drawNotes(g, body, clip, left, right) {
    const notes = Array.isArray(clip.notes) ? clip.notes : [];
    if (!notes.length) return;
    let low = 127, high = 0;
    const pitch = (n) => Number(Array.isArray(n) ? n[0] : n && n.pitch);
    for (const n of notes) { const p = pitch(n); if (p < low) low = p; if (p > high) high = p; }
    if (!(high >= low)) return;
    const rows = Math.max(8, high - low + 1);
    const rowH = Math.max(1, Math.min(4, body.h / rows));
    const top = body.y + (body.h - rowH * (high - low + 1)) / 2;
    const start = Number(clip.start) || 0, offset = Number(clip.offset) || 0, end = start + (Number(clip.length) || 0);
    g.fillStyle = "rgba(255, 255, 255, 0.85)";
    for (const n of notes) {
      const list = Array.isArray(n);
      const ns = start + Number(list ? n[1] : n && n.start) - offset, ne = ns + Math.max(0, Number(list ? n[2] : n && n.length) || 0);
      if (ne <= start || ns >= end) continue;
      const x0 = xOf(Math.max(ns, start)), x1 = xOf(Math.min(ne, end));
      if (x1 < left || x0 > right) continue;
      g.fillRect(x0, top + (high - pitch(n)) * rowH, Math.max(1, x1 - x0 - 0.5), Math.max(1, rowH - 0.5));
    }
  }

  // The file's overview over the clip: seconds audioOffset .. +audioLength
  // spread over the clip's width, one column per pixel.
  function drawWave(g, body, clip, left, right) {
    const data = peaks.get(String(clip.audioFile));
    if (!data || !data.buckets || !(data.length > 0)) return;
    const from = Number(clip.audioOffset) || 0;
    const span = Number(clip.audioLength) > 0 ? Number(clip.audioLength) : data.length - from;
    const perBucket = data.length / data.buckets;
    const mid = body.y + body.h / 2;
    // The clip's gain shows in the waveform's height.
    const gain = Math.pow(10, Math.max(-60, Math.min(12, Number(clip.gain) || 0)) / 20);
    const half = body.h / 2 * gain;
    g.fillStyle = "rgba(255, 255, 255, 0.8)";
    const x0 = Math.max(Math.floor(left), Math.floor(body.x)), x1 = Math.min(Math.ceil(right), Math.ceil(body.x + body.w));
    for (let x = x0; x < x1; ++x) {
      const t0 = from + (x - body.x) / body.w * span, t1 = from + (x + 1 - body.x) / body.w * span;
      const b0 = Math.max(0, Math.floor(t0 / perBucket)), b1 = Math.min(data.buckets, Math.max(b0 + 1, Math.ceil(t1 / perBucket)));
      let hi = 0, lo = 0;
      for (let b = b0; b < b1; ++b) {
        const a = data.peaks[b * 2], c = data.peaks[b * 2 + 1];
        if (a > hi) hi = a; if (c < lo) lo = c;
      }
      if (b0 >= data.buckets) continue;
      const top = Math.max(body.y, mid - hi / 127 * half), bottom = Math.min(body.y + body.h, mid - lo / 127 * half);
      g.fillRect(x, top, 1, Math.max(1, bottom - top));
    }
  }

  function drawFades(g, r, clip) {
    const span = Number(clip.audioLength) || 0;
    if (!(span > 0)) return;
    g.strokeStyle = "rgba(255, 255, 255, 0.7)";
    g.beginPath();
    const fi = Math.min(1, Math.max(0, Number(clip.fadeIn) || 0) / span) * r.w;
    const fo = Math.min(1, Math.max(0, Number(clip.fadeOut) || 0) / span) * r.w;
    if (fi > 0) { g.moveTo(r.x, r.y + r.h); g.lineTo(r.x + fi, r.y); }
    if (fo > 0) { g.moveTo(r.x + r.w - fo, r.y); g.lineTo(r.x + r.w, r.y + r.h); }
    g.stroke();
  }

  function takeSpan(take) {
    const seconds = (take.peaks.length / 2) * take.bucket / take.rate;
    const startSeconds = ppqToSeconds(take.ppq);
    return { start: take.ppq, end: secondsToPpq(startSeconds + seconds) };
  }

  function drawTake(g, lane, take) {
    const { start, end } = takeSpan(take);
    const x0 = xOf(start), x1 = xOf(end);
    const y = lane.y + 1, h = lane.clipH - 2;
    g.fillStyle = "rgba(208, 72, 62, 0.35)";
    g.fillRect(x0, y, Math.max(1, x1 - x0), h);
    g.strokeStyle = recordColour();
    g.strokeRect(x0 + 0.5, y + 0.5, Math.max(1, x1 - x0) - 1, h - 1);
    const buckets = take.peaks.length / 2, mid = y + h / 2, half = h / 2 - 2;
    const width = Math.max(1, x1 - x0);
    g.fillStyle = "rgba(255, 255, 255, 0.8)";
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(ui.lanes.clientWidth, x1); ++x) {
      const b0 = Math.floor((x - x0) / width * buckets), b1 = Math.max(b0 + 1, Math.floor((x + 1 - x0) / width * buckets));
      let hi = 0, lo = 0;
      for (let b = b0; b < Math.min(b1, buckets); ++b) {
        if (take.peaks[b * 2] > hi) hi = take.peaks[b * 2];
        if (take.peaks[b * 2 + 1] < lo) lo = take.peaks[b * 2 + 1];
      }
      const top = mid - hi / 127 * half;
      g.fillRect(x, top, 1, Math.max(1, mid - lo / 127 * half - top));
    }
  }

  // Automation values on a 0..1 scale: volume through the fader law, pan
  // from -1..1, plugin parameters as they are.
  function toUnit(kind, value) {
    const v = Number(value);
    if (kind === "volume") return Hub.dbToFaderPosition(v);
    if (kind === "pan") return (Math.max(-1, Math.min(1, v)) + 1) / 2;
    return Math.max(0, Math.min(1, v));
  }
  function fromUnit(kind, unit) {
    const u = Math.max(0, Math.min(1, unit));
    if (kind === "volume") return Math.round(Math.max(-72, Math.min(10, Hub.faderPositionToDb(u))) * 100) / 100;
    if (kind === "pan") return Math.round((u * 2 - 1) * 1000) / 1000;
    return Math.round(u * 10000) / 10000;
  }

  function laneLabel(track, lane) {
    if (lane.kind === "volume") return "Volume";
    if (lane.kind === "pan") return "Pan";
    const plugins = [track.instrument].concat(track.inserts || []);
    const plugin = Number(lane.slot) === 0 ? track.instrument : (track.inserts || []).find((p) => Number(p && p.insertId) === Number(lane.slot));
    const name = plugin && plugin.name ? String(plugin.name) : plugins.length ? "Plug-in" : "";
    return (name ? name + " · " : "") + "Parameter " + String(lane.param);
  }

  function drawAutomation(g, auto, w) {
    const { lane, y, h } = auto;
    const track = lanes.find((l) => l.auto.includes(auto)).track;
    g.fillStyle = "rgba(0, 0, 0, 0.22)";
    g.fillRect(0, y, w, h);
    g.fillStyle = "rgba(255, 255, 255, 0.08)";
    g.fillRect(0, y, w, 1);
    g.fillStyle = css("--ink-dim", "rgba(214,215,217,0.6)");
    g.font = "10px system-ui, sans-serif";
    g.textBaseline = "top";
    g.fillText(laneLabel(track, lane), 4, y + 2);
    const points = Array.isArray(lane.points) ? lane.points : [];
    const yOf = (v) => y + h - 3 - toUnit(lane.kind, v) * (h - 6);
    g.strokeStyle = accentHex();
    g.lineWidth = 1.5;
    g.beginPath();
    if (!points.length) {
      g.setLineDash([3, 3]);
      g.moveTo(0, yOf(lane.kind === "volume" ? 0 : lane.kind === "pan" ? 0 : 0.5));
      g.lineTo(w, yOf(lane.kind === "volume" ? 0 : lane.kind === "pan" ? 0 : 0.5));
    } else {
      g.moveTo(0, yOf(points[0][1]));
      for (const p of points) g.lineTo(xOf(Number(p[0])), yOf(p[1]));
      g.lineTo(w, yOf(points[points.length - 1][1]));
    }
    g.stroke();
    g.setLineDash([]);
    g.lineWidth = 1;
    g.fillStyle = accentHex();
    for (const p of points) {
      const x = xOf(Number(p[0]));
      if (x >= -3 && x <= w + 3) g.fillRect(x - 2, yOf(p[1]) - 2, 4, 4);
    }
  }

  function drawOverlay() {
    const g = context(ui.overlay);
    const w = ui.overlay.clientWidth, h = ui.overlay.clientHeight;
    g.clearRect(0, 0, w, h);
    if (gesture && gesture.moved) {
      if (gesture.type === "band") {
        g.fillStyle = alpha(accentHex(), 0.15);
        g.strokeStyle = accentHex();
        const r = bandRect();
        g.fillRect(r.x, r.y, r.w, r.h);
        g.strokeRect(r.x + 0.5, r.y + 0.5, r.w, r.h);
      } else if (gesture.type === "clips") {
        g.strokeStyle = "#ffffff";
        g.setLineDash([4, 3]);
        for (const ghost of ghosts()) g.strokeRect(ghost.x + 0.5, ghost.y + 0.5, ghost.w, ghost.h);
        g.setLineDash([]);
      } else if (gesture.type === "fade") {
        const f = fadePlan();
        const r = gesture.rect;
        g.strokeStyle = "#ffffff";
        g.beginPath();
        if (gesture.fade === "fadeIn") { g.moveTo(r.x, r.y + r.h); g.lineTo(r.x + f.fadeIn / f.span * r.w, r.y); }
        else { g.moveTo(r.x + r.w - f.fadeOut / f.span * r.w, r.y); g.lineTo(r.x + r.w, r.y + r.h); }
        g.stroke();
      } else if (gesture.type === "automation") {
        g.strokeStyle = "#ffffff";
        g.beginPath();
        gesture.points.forEach((p, i) => { const x = xOf(p[0]), y = gesture.auto.y + gesture.auto.h - 3 - toUnit(gesture.auto.lane.kind, p[1]) * (gesture.auto.h - 6); if (i) g.lineTo(x, y); else g.moveTo(x, y); });
        g.stroke();
      }
    }
    const x = Math.round(xOf(Number(transport.ppq) || 0)) + 0.5;
    if (x >= 0 && x <= w) {
      g.strokeStyle = transport.recording ? recordColour() : "#ffffff";
      g.beginPath();
      g.moveTo(x, 0);
      g.lineTo(x, h);
      g.stroke();
    }
    drawRulerHead();
  }

  // The ruler is drawn whole into a spare canvas when the view changes; each
  // frame copies it back and puts the playhead's mark over it.
  function drawRulerHead() {
    const g = ui.ruler.getContext("2d");
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, ui.ruler.width, ui.ruler.height);
    g.drawImage(ui.rulerCache, 0, 0);
    const x = xOf(Number(transport.ppq) || 0);
    const r = context(ui.ruler);
    r.fillStyle = transport.recording ? recordColour() : "#ffffff";
    r.beginPath();
    r.moveTo(x - 6, rulerHeight - 10);
    r.lineTo(x + 6, rulerHeight - 10);
    r.lineTo(x, rulerHeight - 1);
    r.closePath();
    r.fill();
  }

  // ---- hit tests -------------------------------------------------------

  function point(e) {
    const box = ui.body.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  function laneAt(y) { return y < listBottom ? lanes.find((l) => y >= l.y && y < l.y + l.h) || null : null; }

  function hit(x, y) {
    const lane = laneAt(y);
    if (!lane) return { lane: null };
    const auto = lane.auto.find((a) => y >= a.y && y < a.y + a.h) || null;
    if (auto) return { lane, auto };
    for (let i = drawn.length - 1; i >= 0; --i) {
      const r = drawn[i];
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) {
        const clip = findClip(r.trackId, r.clipId);
        // An audio clip's fades are taken by their handles in its title strip.
        if (isAudio(clip) && y < r.y + 14 && Number(clip.audioLength) > 0) {
          const span = Number(clip.audioLength);
          const fi = r.x + Math.min(1, Math.max(0, Number(clip.fadeIn) || 0) / span) * r.w;
          const fo = r.x + r.w - Math.min(1, Math.max(0, Number(clip.fadeOut) || 0) / span) * r.w;
          if (Math.abs(x - fi) <= edgeGrab) return { lane, rect: r, clip, fade: "fadeIn" };
          if (Math.abs(x - fo) <= edgeGrab) return { lane, rect: r, clip, fade: "fadeOut" };
        }
        const edge = r.w >= edgeGrab * 3 ? (x - r.x < edgeGrab ? "left" : r.x + r.w - x <= edgeGrab ? "right" : null) : null;
        return { lane, rect: r, clip, edge };
      }
    }
    return { lane, border: Math.abs(y - (lane.y + lane.h)) <= 3 };
  }

  // ---- gestures --------------------------------------------------------

  function bandRect() {
    const x = Math.min(gesture.x0, gesture.x), y = Math.min(gesture.y0, gesture.y);
    return { x, y, w: Math.abs(gesture.x - gesture.x0), h: Math.abs(gesture.y - gesture.y0) };
  }

  function compatible(clip, track) {
    if (!track || track.kind === "fx" || track.kind === "bus") return false;
    return isAudio(clip) === (track.kind === "audio");
  }

  // Where each dragged clip would go: its new start and track.
  function planned() {
    const gz = gesture;
    const raw = (gz.x - gz.x0) / view().zoom;
    const grabbed = gz.grabbed;
    const result = [];
    if (gz.mode === "move" || gz.mode === "copy") {
      // No clip of the selection goes before the song's start.
      const earliest = Math.min(...gz.clips.map((c) => Number(c.clip.start) || 0));
      const shift = Math.max(-earliest, snap(grabbed.start + raw) - grabbed.start);
      const from = lanes.findIndex((l) => l.id === gz.trackId);
      const over = laneAt(gz.y);
      const rows = over ? lanes.indexOf(over) - from : 0;
      const targets = gz.clips.map((c) => lanes[lanes.findIndex((l) => l.id === c.trackId) + rows]);
      const canMove = targets.every((t, i) => t && compatible(gz.clips[i].clip, t.track));
      gz.clips.forEach((c, i) => {
        const toTrackId = canMove ? targets[i].id : c.trackId;
        result.push({ trackId: c.trackId, clipId: Number(c.clip.id), toTrackId, start: Math.max(0, Number(c.clip.start) + shift), length: Number(c.clip.length) });
      });
    } else {
      for (const c of gz.clips) {
        const start = Number(c.clip.start), end = start + Number(c.clip.length);
        const step = gridStep(start);
        if (gz.mode === "right") {
          const newEnd = Math.max(start + (view().snap === false ? 1 / 64 : step), snap(end + raw));
          result.push({ trackId: c.trackId, clipId: Number(c.clip.id), toTrackId: c.trackId, start, length: newEnd - start });
        } else {
          const newStart = Math.min(end - (view().snap === false ? 1 / 64 : step), snap(start + raw));
          result.push({ trackId: c.trackId, clipId: Number(c.clip.id), toTrackId: c.trackId, start: Math.max(0, newStart), length: end - Math.max(0, newStart) });
        }
      }
    }
    return result;
  }

  function ghosts() {
    return planned().map((p) => {
      const lane = lanes.find((l) => l.id === p.toTrackId);
      return { x: xOf(p.start), y: lane ? lane.y + 1 : 0, w: p.length * view().zoom, h: lane ? lane.clipH - 3 : 0 };
    });
  }

  function sendEdits(edits, label) {
    if (!edits.length) return;
    const payload = { edits };
    if (label) payload.label = label;
    Hub.send("clipEdits", payload);
  }

  function finishClips() {
    const plan = planned();
    const gz = gesture;
    if (gz.mode === "move" || gz.mode === "copy") {
      const edits = plan.filter((p) => gz.mode === "copy" || p.start !== Number(findClip(p.trackId, p.clipId).start) || p.toTrackId !== p.trackId)
        .map((p) => ({ op: gz.mode, trackId: p.trackId, clipId: p.clipId, toTrackId: p.toTrackId, start: p.start }));
      sendEdits(edits);
    } else {
      const edits = plan.filter((p) => {
        const c = findClip(p.trackId, p.clipId);
        return Math.abs(p.start - Number(c.start)) > 1e-9 || Math.abs(p.length - Number(c.length)) > 1e-9;
      }).map((p) => ({ op: "range", trackId: p.trackId, clipId: p.clipId, start: p.start, length: p.length }));
      sendEdits(edits);
    }
  }

  // The fades a fade handle's drag gives, in seconds of the clip's audio.
  function fadePlan() {
    const gz = gesture, clip = gz.clip, span = Number(clip.audioLength) || 0;
    const shift = (gz.x - gz.x0) / Math.max(1, gz.rect.w) * span;
    const round = (v) => Math.round(Math.max(0, Math.min(span, v)) * 1000) / 1000;
    const fadeIn = Math.max(0, Number(clip.fadeIn) || 0), fadeOut = Math.max(0, Number(clip.fadeOut) || 0);
    return gz.fade === "fadeIn" ? { span, fadeIn: round(Math.min(fadeIn + shift, span - fadeOut)), fadeOut }
      : { span, fadeIn, fadeOut: round(Math.min(fadeOut - shift, span - fadeIn)) };
  }

  function finishFade() {
    const f = fadePlan();
    const clip = gesture.clip;
    if (f.fadeIn === Number(clip.fadeIn) && f.fadeOut === Number(clip.fadeOut)) return;
    // The gain goes too, unchanged: the program sets all three together.
    sendEdits([{ op: "audio", trackId: gesture.trackId, clipId: Number(clip.id), gain: Number(clip.gain) || 0, fadeIn: f.fadeIn, fadeOut: f.fadeOut }]);
  }

  function finishAutomation() {
    const gz = gesture;
    const drawnPoints = gz.points.slice().sort((a, b) => a[0] - b[0]);
    if (!drawnPoints.length) return;
    const from = drawnPoints[0][0], to = drawnPoints[drawnPoints.length - 1][0];
    const lane = gz.auto.lane;
    const kept = (Array.isArray(lane.points) ? lane.points : []).filter((p) => Number(p[0]) < from - 1e-9 || Number(p[0]) > to + 1e-9);
    // One point per grid step along the stroke, and its two ends.
    const thinned = [];
    let last = -Infinity;
    for (const p of drawnPoints) {
      if (p[0] - last >= gridStep(p[0]) / 2 - 1e-9 || p === drawnPoints[drawnPoints.length - 1]) { thinned.push(p); last = p[0]; }
    }
    const points = kept.map((p) => [Number(p[0]), Number(p[1])]).concat(thinned).sort((a, b) => a[0] - b[0]);
    Hub.send("setAutomation", {
      trackId: gz.trackId, kind: lane.kind, target: lane.kind, slot: Number(lane.slot) || 0,
      param: Number(lane.param) || 0, points, shapes: lane.shapes === undefined ? null : lane.shapes,
    });
  }

  function automationPoint(x, y) {
    const a = gesture.auto;
    const unit = (a.y + a.h - 3 - y) / (a.h - 6);
    return [snap(ppqAt(x)), fromUnit(a.lane.kind, unit)];
  }

  function onDown(e) {
    if (e.button !== 0) return;
    ui.body.focus({ preventScroll: true });
    const p = point(e);
    const h = hit(p.x, p.y);
    const base = { x0: p.x, y0: p.y, x: p.x, y: p.y, moved: false };
    if (h.auto) {
      gesture = Object.assign(base, { type: "automation", auto: h.auto, trackId: h.lane.id, points: [] });
      gesture.points.push(automationPoint(p.x, p.y));
      gesture.moved = true;
    } else if (h.clip) {
      const key = keyOf(h.rect.trackId, h.rect.clipId);
      if (e.ctrlKey || e.metaKey) {
        const next = new Set(selected);
        if (next.has(key)) next.delete(key); else next.add(key);
        setSelection(next);
        if (!next.has(key)) return;
      } else if (e.shiftKey) {
        setSelection(new Set(selected).add(key));
      } else if (!selected.has(key)) {
        setSelection([key]);
      }
      if (h.fade) {
        gesture = Object.assign(base, { type: "fade", fade: h.fade, rect: h.rect, clip: h.clip, trackId: h.rect.trackId });
        ui.body.setPointerCapture(e.pointerId);
        e.preventDefault();
        return;
      }
      const mode = h.edge || (e.altKey ? "copy" : "move");
      const clips = h.edge ? [{ trackId: h.rect.trackId, clip: h.clip }] : selectedClips();
      gesture = Object.assign(base, { type: "clips", mode, trackId: h.rect.trackId, grabbed: { start: Number(h.clip.start) }, clips,
        key, plain: !(e.ctrlKey || e.metaKey || e.shiftKey) });
    } else if (h.border && h.lane) {
      gesture = Object.assign(base, { type: "height", lane: h.lane, height: h.lane.h - h.lane.auto.length * autoLaneHeight });
    } else {
      if (!e.ctrlKey && !e.shiftKey && !e.metaKey && selected.size) setSelection([]);
      gesture = Object.assign(base, { type: "band", start: new Set(selected), lane: h.lane });
    }
    ui.body.setPointerCapture(e.pointerId);
    e.preventDefault();
  }

  function onMove(e) {
    const p = point(e);
    if (!gesture) {
      const h = hit(p.x, p.y);
      ui.body.style.cursor = h.auto ? "crosshair" : h.edge || h.fade ? "ew-resize" : h.clip ? "grab" : h.border ? "ns-resize" : "";
      return;
    }
    gesture.x = p.x;
    gesture.y = p.y;
    if (!gesture.moved && Math.abs(p.x - gesture.x0) + Math.abs(p.y - gesture.y0) < 4) return;
    gesture.moved = true;
    if (gesture.type === "automation") {
      gesture.points.push(automationPoint(p.x, p.y));
    } else if (gesture.type === "height") {
      const h = Math.max(30, Math.min(600, Math.round(gesture.height + p.y - gesture.y0)));
      view().heights[gesture.lane.id] = h;
      invalidate();
    } else if (gesture.type === "band") {
      const r = bandRect();
      const next = new Set(gesture.start);
      for (const c of drawn) if (c.x < r.x + r.w && c.x + c.w > r.x && c.y < r.y + r.h && c.y + c.h > r.y) next.add(keyOf(c.trackId, c.clipId));
      selected = next;
      invalidate();
    }
    invalidateOverlay();
  }

  function onUp(e) {
    if (!gesture) return;
    // The release's own place counts, whatever moves were merged before it.
    if (e.type === "pointerup") onMove(e);
    const gz = gesture;
    try { ui.body.releasePointerCapture(e.pointerId); } catch (err) { /* already released */ }
    try {
      if (gz.type === "clips" && gz.moved) finishClips();
      else if (gz.type === "clips" && gz.plain && selected.size > 1) setSelection([gz.key]);
      else if (gz.type === "automation") finishAutomation();
      else if (gz.type === "fade" && gz.moved) finishFade();
      else if (gz.type === "height" && gz.moved) saveSoon();
      else if (gz.type === "band" && gz.moved) Hub.emit("clipSelection", Array.from(selected));
    } finally {
      gesture = null;
      invalidateOverlay();
    }
  }

  function onDoubleClick(e) {
    const p = point(e);
    const h = hit(p.x, p.y);
    if (h.clip) {
      Hub.emit("clipOpen", { track: h.rect.trackId, clip: h.rect.clipId, kind: h.rect.kind });
    } else if (h.lane && !h.auto && h.lane.track.kind === "instrument") {
      addMidiClip(h.lane.id, ppqAt(p.x));
    }
  }

  function addMidiClip(trackId, at) {
    const { bar } = barBeat(Math.max(0, at));
    const start = barToPpq(bar);
    sendEdits([{ op: "add", trackId, start, length: barToPpq(bar + 1) - start, offset: 0, notes: [] }]);
  }

  function onWheel(e) {
    if (e.ctrlKey || e.metaKey) {
      e.preventDefault();
      zoomBy(e.deltaY < 0 ? 1.25 : 0.8, point(e).x);
      return;
    }
    const dx = e.shiftKey ? e.deltaY : e.deltaX;
    const dy = e.shiftKey ? 0 : e.deltaY;
    if (dx) scrollTo(view().scrollX + dx / view().zoom);
    if (dy) {
      const list = document.getElementById("track-list");
      if (list && list.offsetParent) list.scrollTop += dy;
      else { view().scrollY = Math.max(0, (Number(view().scrollY) || 0) + dy); invalidate(); saveSoon(); }
    }
    e.preventDefault();
  }

  function scrollTo(ppq, keep = true) {
    view().scrollX = Math.max(0, ppq);
    invalidate();
    Hub.emit("arrangeView", viewState());
    if (keep) saveSoon();
  }

  function zoomBy(factor, anchorX) {
    const v = view();
    const x = anchorX === undefined ? ui.lanes.clientWidth / 2 : anchorX;
    const at = ppqAt(x);
    v.zoom = Math.max(minZoom, Math.min(maxZoom, v.zoom * factor));
    v.scrollX = Math.max(0, at - x / v.zoom);
    invalidate();
    Hub.emit("arrangeView", viewState());
    saveSoon();
  }

  function viewState() { return { zoom: view().zoom, scrollX: view().scrollX }; }

  // ---- the ruler: a click places the playhead, a drag sets the loop ----

  function onRulerDown(e) {
    if (e.button !== 0) return;
    const box = ui.ruler.getBoundingClientRect();
    const x0 = e.clientX - box.left;
    const ls = Number(transport.loopStart), le = Number(transport.loopEnd);
    let edge = null;
    if (le > ls && Math.abs(x0 - xOf(ls)) <= 4) edge = "start";
    else if (le > ls && Math.abs(x0 - xOf(le)) <= 4) edge = "end";
    const drag = { x0, x: x0, moved: false };
    const move = (m) => {
      drag.x = m.clientX - box.left;
      if (Math.abs(drag.x - x0) > 3) drag.moved = true;
    };
    const up = (u) => {
      move(u);
      ui.ruler.removeEventListener("pointermove", move);
      ui.ruler.removeEventListener("pointerup", up);
      const a = snap(ppqAt(x0)), b = snap(ppqAt(drag.x));
      if (!drag.moved) { Hub.send("transport", { action: "locate", ppq: a }); return; }
      let start = Math.min(a, b), end = Math.max(a, b);
      if (edge === "start") { start = Math.min(b, le); end = le; }
      else if (edge === "end") { start = ls; end = Math.max(b, ls); }
      if (end - start > 1e-9) Hub.send("transport", { loop: true, loopStart: start, loopEnd: end });
    };
    ui.ruler.setPointerCapture(e.pointerId);
    ui.ruler.addEventListener("pointermove", move);
    ui.ruler.addEventListener("pointerup", up);
  }

  // ---- commands --------------------------------------------------------

  function splitAt(at) {
    const edits = [];
    for (const { trackId, clip } of selectedClips()) {
      const s = Number(clip.start), e = s + Number(clip.length);
      if (at > s + 1e-9 && at < e - 1e-9) edits.push({ op: "split", trackId, clipId: Number(clip.id), at });
    }
    sendEdits(edits);
  }

  Hub.command("splitClips", () => splitAt(Number(transport.ppq) || 0));
  Hub.command("splitClipsHere", () => splitAt(menuPpq));
  Hub.command("deleteClips", () => sendEdits(selectedClips().map(({ trackId, clip }) => ({ op: "delete", trackId, clipId: Number(clip.id) }))));
  Hub.command("duplicateClips", () => {
    const list = selectedClips();
    if (!list.length) return;
    // The copies go right after the selection's end, keeping their spacing.
    const first = Math.min(...list.map((c) => Number(c.clip.start)));
    const last = Math.max(...list.map((c) => Number(c.clip.start) + Number(c.clip.length)));
    const shift = last - first;
    sendEdits(list.map(({ trackId, clip }) => ({ op: "copy", trackId, clipId: Number(clip.id), toTrackId: trackId, start: Number(clip.start) + shift })));
  });
  Hub.command("muteClips", () => {
    const list = selectedClips();
    const mute = list.some((c) => !c.clip.muted);
    sendEdits(list.map(({ trackId, clip }) => ({ op: "mute", trackId, clipId: Number(clip.id), muted: mute })));
  });
  Hub.command("selectAllClips", () => {
    const keys = [];
    for (const track of channels) for (const clip of clipsOf(track)) keys.push(keyOf(track.id, clip.id));
    setSelection(keys);
  });
  Hub.command("deselectClips", () => setSelection([]));
  Hub.command("openClip", () => {
    const first = selectedClips()[0];
    if (first) Hub.emit("clipOpen", { track: first.trackId, clip: Number(first.clip.id), kind: isAudio(first.clip) ? "audio" : "midi" });
  });
  Hub.command("addMidiClip", () => { if (menuTrack) addMidiClip(menuTrack, menuPpq); });
  Hub.command("toggleAutomation", () => {
    const id = menuTrack || Number(tracksState.selected) || 0;
    if (!byId.has(id)) return;
    const shown = view().automation;
    if (shown[id]) delete shown[id]; else shown[id] = true;
    invalidate();
    saveSoon();
  });
  Hub.command("toggleSnap", () => { view().snap = view().snap === false; saveSoon(); });

  Hub.menu("clips", "Clips", () => [
    { label: "Split Clips at Playhead", command: "splitClips", disabled: !selected.size },
    { label: "Duplicate Clips", command: "duplicateClips", disabled: !selected.size },
    { label: "Mute Clips", command: "muteClips", disabled: !selected.size },
    { label: "Delete Clips", command: "deleteClips", disabled: !selected.size },
    { label: "Select All Clips", command: "selectAllClips" },
    "-",
    { label: "Show Automation of the Selected Track", command: "toggleAutomation", checked: !!view().automation[Number(tracksState.selected)] },
    { label: "Snap to Grid", command: "toggleSnap", checked: view().snap !== false },
    "-",
    { label: "Zoom In", command: "zoomIn" },
    { label: "Zoom Out", command: "zoomOut" },
  ]);

  function onContextMenu(e) {
    e.preventDefault();
    const p = point(e);
    const h = hit(p.x, p.y);
    menuPpq = snap(ppqAt(p.x));
    menuTrack = h.lane ? h.lane.id : 0;
    const items = [];
    if (h.clip) {
      const key = keyOf(h.rect.trackId, h.rect.clipId);
      if (!selected.has(key)) setSelection([key]);
      items.push(
        { label: "Open", command: "openClip" },
        { label: "Split Here", command: "splitClipsHere" },
        { label: "Split at Playhead", command: "splitClips" },
        { label: "Duplicate", command: "duplicateClips" },
        { label: selectedClips().every((c) => c.clip.muted) ? "Unmute" : "Mute", command: "muteClips" },
        { label: "Delete", command: "deleteClips" },
        "-");
    } else if (h.lane && h.lane.track.kind === "instrument") {
      items.push({ label: "Add MIDI Clip", command: "addMidiClip" }, "-");
    }
    items.push({ label: "Select All Clips", command: "selectAllClips" });
    if (h.lane) items.push({ label: view().automation[h.lane.id] ? "Hide Automation" : "Show Automation", command: "toggleAutomation" });
    items.push({ label: "Snap to Grid", command: "toggleSnap", checked: view().snap !== false });
    Hub.showMenu(items, e.clientX, e.clientY);
  }

  // Keys while the arrangement has the focus act on the selected clips.
  function onKey(e) {
    if (!selected.size) return;
    const name = Hub.keys ? Hub.keys.keyName(e) : e.key;
    const command = { "Delete": "deleteClips", "Backspace": "deleteClips", "Ctrl+D": "duplicateClips", "S": "splitClips",
      "M": "muteClips", "Ctrl+A": "selectAllClips", "Escape": "deselectClips", "Enter": "openClip" }[name];
    if (!command) return;
    e.preventDefault();
    e.stopPropagation();
    Hub.run(command);
  }

  // ---- building and state events ---------------------------------------

  function build() {
    const area = document.getElementById("studio-lanes");
    if (!area || ui.body) return;
    ui.ruler = el("canvas", { class: "arrange-ruler", "aria-label": "Time ruler" });
    ui.rulerCache = document.createElement("canvas");
    ui.songChannel = el("div", { class: "arrange-songchannel", id: "songchannel-lane" });
    ui.lanes = el("canvas", { class: "arrange-lanes" });
    ui.overlay = el("canvas", { class: "arrange-overlay" });
    ui.body = el("div", { class: "arrange-body", tabindex: "0", role: "application", "aria-label": "Arrangement" }, ui.lanes, ui.overlay);
    ui.root = el("div", { class: "arrange" }, ui.ruler, ui.songChannel, ui.body);
    area.append(ui.root);

    ui.body.addEventListener("pointerdown", onDown);
    ui.body.addEventListener("pointermove", onMove);
    ui.body.addEventListener("pointerup", onUp);
    ui.body.addEventListener("pointercancel", onUp);
    ui.body.addEventListener("dblclick", onDoubleClick);
    ui.body.addEventListener("contextmenu", onContextMenu);
    ui.body.addEventListener("wheel", onWheel, { passive: false });
    ui.body.addEventListener("keydown", onKey);
    ui.ruler.addEventListener("pointerdown", onRulerDown);
    ui.ruler.addEventListener("wheel", (e) => {
      e.preventDefault();
      if (e.ctrlKey || e.metaKey) zoomBy(e.deltaY < 0 ? 1.25 : 0.8, e.clientX - ui.ruler.getBoundingClientRect().left);
      else scrollTo(view().scrollX + (e.deltaX || e.deltaY) / view().zoom);
    }, { passive: false });

    const list = document.getElementById("track-list");
    if (list) {
      list.addEventListener("scroll", () => {
        invalidate();
        if (list.scrollTop !== (Number(current.scrollY) || 0)) saveSoon();
      }, { passive: true });
    }
    const watch = new ResizeObserver(() => { placeHead(); invalidate(); });
    watch.observe(ui.body);
    watch.observe(ui.songChannel);
    if (list) watch.observe(list);
    placeHead();
    invalidate();
  }

  // The track list's toolbar takes the ruler's and song channel's height, so
  // the first header starts level with the first lane.
  function placeHead() {
    const head = ui.body.offsetTop;
    document.documentElement.style.setProperty("--arrange-head", head + "px");
  }

  // A context menu's commands act where it was opened; any other click
  // forgets that place.
  document.addEventListener("pointerdown", (e) => {
    if (!e.target.closest || !e.target.closest(".menu")) menuTrack = 0;
  }, true);

  Hub.on("ready", build);
  Hub.on("tracks", (state) => takeTracks(state));
  Hub.on("selection", invalidate);
  Hub.on("settings", invalidate);
  Hub.on("songChannel", (state) => { songChannel = state && typeof state === "object" ? state : { map: {} }; if (!songChannel.map) songChannel.map = {}; invalidate(); });
  Hub.on("songChannelEdit", (edit) => {
    if (edit && edit.map && typeof edit.map === "object") { songChannel = Object.assign({}, songChannel, { map: edit.map }); invalidate(); }
  });
  Hub.on("view", () => {
    clearTimeout(saveTimer);
    current = normalise(Hub.view.arrange);
    const list = document.getElementById("track-list");
    const y = Number(current.scrollY) || 0;
    requestAnimationFrame(() => { if (list) list.scrollTop = y; invalidate(); });
    invalidate();
    Hub.emit("arrangeView", viewState());
  });
  Hub.on("zoom", (z) => zoomBy(Math.pow(1.25, Number(z && z.step) || 0), ui.lanes ? xOf(Number(transport.ppq) || 0) : undefined));

  Hub.on("status", (status) => {
    const t = (status && status.transport) || {};
    const before = transport;
    transport = t;
    if (before.loop !== t.loop || before.loopStart !== t.loopStart || before.loopEnd !== t.loopEnd
        || before.numerator !== t.numerator || before.denominator !== t.denominator) invalidate();
    if (before.ppq !== t.ppq || before.recording !== t.recording) {
      // Keep the playhead on screen while playing.
      if (t.playing && ui.lanes) {
        const x = xOf(Number(t.ppq) || 0), w = ui.lanes.clientWidth;
        if (x > w * 0.92 || x < 0) scrollTo(Math.max(0, Number(t.ppq) - (w * 0.1) / view().zoom), false);
      }
      invalidateOverlay();
    }
    if (!t.recording && takes.size) { takes.clear(); invalidate(); }
  });

  Hub.on("audioPeaks", (p) => {
    if (!p || typeof p.file !== "string" || !Array.isArray(p.peaks)) return;
    const buckets = Math.floor(p.peaks.length / 2);
    peaks.set(p.file, { peaks: Int8Array.from(p.peaks.slice(0, buckets * 2), (v) => Number(v) || 0), buckets, length: Number(p.length) || 0 });
    invalidate();
  });

  Hub.on("takeWave", (p) => {
    for (const t of (p && Array.isArray(p.tracks)) ? p.tracks : []) {
      const id = Number(t.id);
      let take = takes.get(id);
      if (!take || t.reset) { take = { ppq: 0, rate: 48000, bucket: 512, peaks: [] }; takes.set(id, take); }
      take.ppq = Number(t.ppq) || 0;
      take.rate = Number(t.rate) > 0 ? Number(t.rate) : 48000;
      take.bucket = Number(t.bucket) > 0 ? Number(t.bucket) : 512;
      if (Array.isArray(t.peaks)) for (const v of t.peaks) take.peaks.push(Number(v) || 0);
    }
    invalidate();
  });

  Hub.on("takeClips", (p) => {
    for (const t of (p && Array.isArray(p.tracks)) ? p.tracks : []) {
      if (Array.isArray(t.clips)) liveClips.set(Number(t.id), t.clips);
    }
    invalidate();
  });

  // What the arrangement drew last, for other views and tests.
  function model() {
    return {
      zoom: drawnView.zoom,
      scrollX: drawnView.scrollX,
      snap: view().snap !== false,
      playheadX: xOf(Number(transport.ppq) || 0),
      lanes: lanes.map((l) => ({ id: l.id, y: l.y, h: l.h, automation: l.auto.map((a) => ({ kind: a.lane.kind, y: a.y, h: a.h, points: (a.lane.points || []).length })) })),
      clips: drawn.map((r) => Object.assign({}, r)),
      takes: Array.from(takes, ([id, take]) => {
        const span = takeSpan(take);
        return { id, start: span.start, end: span.end, x: xOf(span.start), w: (span.end - span.start) * view().zoom, buckets: take.peaks.length / 2 };
      }),
      selected: Array.from(selected),
      peaks: Array.from(peaks.keys()),
    };
  }

  Hub.arrange = {
    model, xOf, ppqAt, snap, gridStep, barToPpq, barBeat, signatureRuns, ppqToSeconds, secondsToPpq, eachGridLine,
    selection: () => Array.from(selected), select: setSelection, redraw: invalidate, view: viewState,
    songChannelSlot: () => ui.songChannel, scrollTo, zoomBy,
  };
})();
