// The audio editor: an audio clip's fine waveform ("audioPeaksFine") with its
// gain, fades and volume and pan envelopes, the strip-silence preview
// ("silenceAreas"), transients ("transients") and the clip's audio
// operations ("audioOp", progress in "audioJob"). Gain, fades and envelopes
// go out as "clipEdits", one edit per gesture.
(function () {
  "use strict";
  const { el } = Hub;

  const num = (v, d) => (typeof v === "number" && Number.isFinite(v) ? v : d);

  const ae = {
    panel: null, canvas: null, title: null, job: null, empty: null,
    trackId: 0, clipId: 0, clip: null, track: null,
    peaks: new Map(),          // file -> { rate, bucket, peaks }
    asked: new Set(),          // files whose fine peaks were asked for
    silence: null,             // { key, areas, silenced, length }
    transients: null,          // { key, times }
    silenceKey: 0, transientKey: 0, scrollT: 0, frame: 0, gesture: null, pendingTracks: false,
    onTheirWay: Hub.editsOnTheirWay(follow),
    width: 0, height: 0, drawn: {},
  };

  function view() {
    const v = Hub.view.audioEditor && typeof Hub.view.audioEditor === "object" ? Hub.view.audioEditor : (Hub.view.audioEditor = {});
    v.zoom = Number.isFinite(Number(v.zoom)) ? Math.min(64, Math.max(1, Number(v.zoom))) : 1;
    v.envelope = ["gain", "pan"].includes(v.envelope) ? v.envelope : "";
    const s = v.silence && typeof v.silence === "object" ? v.silence : (v.silence = {});
    s.threshold = Number.isFinite(Number(s.threshold)) ? Math.min(0, Math.max(-120, Number(s.threshold))) : -50;
    s.shortest = Number.isFinite(Number(s.shortest)) ? Math.min(10, Math.max(0.01, Number(s.shortest))) : 0.15;
    s.fade = Number.isFinite(Number(s.fade)) ? Math.min(1, Math.max(0.001, Number(s.fade))) : 0.01;
    v.sensitivity = Number.isFinite(Number(v.sensitivity)) ? Math.min(100, Math.max(0, Number(v.sensitivity))) : 50;
    return v;
  }

  // The editor's own reading of an audio clip from "tracks", or null.
  function readClip(clip) {
    return clip && clip.audioFile ? {
      file: String(clip.audioFile), name: String(clip.fileName || ""),
      offset: Math.max(0, num(clip.audioOffset, 0)), length: Math.max(0, num(clip.audioLength, 0)),
      gain: num(clip.gain, 0), fadeIn: Math.max(0, num(clip.fadeIn, 0)), fadeOut: Math.max(0, num(clip.fadeOut, 0)),
      missing: !!clip.missing, envelopes: Array.isArray(clip.envelopes) ? clip.envelopes : [],
      silence: clip.silence && typeof clip.silence === "object" ? clip.silence : null,
      pitch: num(clip.pitch, 0), rendered: !!clip.sourceFile,
    } : null;
  }

  function load() {
    const { track, clip } = Hub.clipOf(ae.trackId, ae.clipId);
    ae.track = track;
    ae.clip = readClip(clip);
    if (ae.clip && !ae.clip.missing && !ae.peaks.has(ae.clip.file) && !ae.asked.has(ae.clip.file)) {
      ae.asked.add(ae.clip.file);
      Hub.send("audioPeaksFine", { file: ae.clip.file });
    }
    drawHeader();
    schedule();
  }

  // ---- geometry: file seconds across, the clip's stretch filling the width at zoom 1

  function measure() {
    if (!ae.canvas) return;
    const box = ae.canvas.getBoundingClientRect();
    ae.width = Math.max(1, Math.round(box.width));
    ae.height = Math.max(1, Math.round(box.height));
  }

  function layout() {
    measure();
    const rulerH = 16;
    const left = 8, right = ae.width - 8;
    const length = ae.clip ? Math.max(0.001, ae.clip.length) : 1;
    const scale = ((right - left) / length) * view().zoom;
    return { rulerH, left, right, top: rulerH + 2, bottom: ae.height - 4, width: ae.width, height: ae.height, scale };
  }
  const xOf = (g, t) => g.left + (t - ae.scrollT) * g.scale;
  const tOf = (g, x) => ae.scrollT + (x - g.left) / g.scale;

  function envelopeRange(key) { return key === "pan" ? [-1, 1] : [-60, 12]; }
  function yOfValue(g, key, v) {
    const [lo, hi] = envelopeRange(key);
    return g.bottom - ((Math.min(hi, Math.max(lo, v)) - lo) / (hi - lo)) * (g.bottom - g.top);
  }
  function valueOfY(g, key, y) {
    const [lo, hi] = envelopeRange(key);
    const v = lo + ((g.bottom - y) / (g.bottom - g.top)) * (hi - lo);
    return Math.min(hi, Math.max(lo, key === "pan" ? Math.round(v * 100) / 100 : Math.round(v * 10) / 10));
  }

  function envelopePoints(key) {
    const lane = ae.clip && ae.clip.envelopes.find((e) => e && e.key === key);
    return lane && Array.isArray(lane.points) ? lane.points.filter((p) => Array.isArray(p) && p.length >= 2).map((p) => [num(p[0], 0), num(p[1], 0)]) : [];
  }

  // ---- edits on their way: gain, fades and envelopes change on the page at
  // once, so an answer from before an edit mustn't put the older values back
  // (see Hub.editsOnTheirWay).

  function editKey(c) {
    const fixed = (x) => num(Number(x), 0).toFixed(6);
    const lanes = c.envelopes.filter((e) => e && Array.isArray(e.points) && e.points.length)
      .map((e) => String(e.key) + ":" + e.points.map((p) => fixed(p[0]) + "," + fixed(p[1])).join(" ")).sort();
    return JSON.stringify([fixed(c.gain), fixed(c.fadeIn), fixed(c.fadeOut), lanes]);
  }

  // Takes the song's clip in, unless a gesture is under way (it takes it when
  // it ends) or it is older than the edits sent.
  function follow() {
    if (!ae.panel || !ae.clipId || ae.panel.hidden) return;
    if (ae.gesture) { ae.pendingTracks = true; return; }
    ae.pendingTracks = false;
    const songKey = () => {
      const clip = readClip(Hub.clipOf(ae.trackId, ae.clipId).clip);
      return clip ? editKey(clip) : null;
    };
    if (!ae.onTheirWay.behind(songKey)) load();
  }

  // ---- edits

  function sendEdits(edits, label) { Hub.send("clipEdits", { edits, label }); }

  function sendAudio(label) {
    const c = ae.clip;
    ae.onTheirWay.sent(editKey(c));
    sendEdits([{ op: "audio", trackId: ae.trackId, clipId: ae.clipId, gain: c.gain, fadeIn: c.fadeIn, fadeOut: c.fadeOut }], label);
  }

  function setEnvelope(key, points, label) {
    const sorted = points.slice().sort((a, b) => a[0] - b[0]);
    const lanes = ae.clip.envelopes.filter((e) => e && e.key !== key);
    if (sorted.length) lanes.push({ key, points: sorted });
    ae.clip.envelopes = lanes;
    ae.onTheirWay.sent(editKey(ae.clip));
    sendEdits([{ op: "envelope", trackId: ae.trackId, clipId: ae.clipId, key, points: sorted }], label);
    schedule();
  }

  function silenceSettings() {
    const s = view().silence;
    return { threshold: s.threshold, shortest: s.shortest, fade: s.fade };
  }

  function previewSilence() {
    if (!ae.clip) return;
    ae.silenceKey += 1;
    Hub.send("silencePreview", { trackId: ae.trackId, clipId: ae.clipId, key: "audio-editor-" + ae.silenceKey, silence: silenceSettings() });
  }

  function findTransients() {
    if (!ae.clip) return;
    ae.transientKey += 1;
    Hub.send("transients", { trackId: ae.trackId, clipId: ae.clipId, key: "audio-editor-" + ae.transientKey, sensitivity: view().sensitivity / 100 });
  }

  function audioOp(op, extra) {
    if (!ae.clip) { Hub.toast("Open an audio clip first."); return; }
    Hub.send("audioOp", Object.assign({ op, trackId: ae.trackId, clipId: ae.clipId }, extra || {}));
  }

  // ---- drawing

  function schedule() {
    if (ae.frame || !ae.canvas) return;
    ae.frame = requestAnimationFrame(() => { ae.frame = 0; draw(); });
  }

  const colour = (name, fallback) => Hub.lookColour(name, fallback);
  const ink = (alpha) => Hub.inkColour(alpha);

  function draw() {
    const canvas = ae.canvas;
    if (!canvas || ae.panel.hidden) return;
    measure();
    const c = Hub.fitCanvas(canvas, ae.width, ae.height);
    const accent = colour("--accent", "#25984d");
    c.fillStyle = colour("--work", "#1e1f22");
    c.fillRect(0, 0, ae.width, ae.height);
    ae.drawn = { columns: 0, silence: [], transients: [], peaks: false };
    if (!ae.clip) return;
    const g = layout();
    const clip = ae.clip;
    const t0 = clip.offset, t1 = clip.offset + clip.length;
    const mid = (g.top + g.bottom) / 2, half = (g.bottom - g.top) / 2 - 2;

    // The clip's stretch and the ruler in seconds.
    const x0 = Math.max(g.left, xOf(g, t0)), x1 = Math.min(g.right, xOf(g, t1));
    c.fillStyle = ink(0.04);
    c.fillRect(x0, g.top, x1 - x0, g.bottom - g.top);
    c.fillStyle = colour("--panel", "#2b2d31");
    c.fillRect(0, 0, g.width, g.rulerH);
    const stepChoices = [0.01, 0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 30, 60, 120, 300];
    const step = stepChoices.find((s) => s * g.scale >= 70) || 600;
    c.font = "10px system-ui, sans-serif";
    c.textBaseline = "middle";
    for (let t = Math.ceil(tOf(g, g.left) / step) * step; xOf(g, t) <= g.right; t += step) {
      const x = Math.round(xOf(g, t)) + 0.5;
      c.fillStyle = "rgba(255,255,255,0.25)";
      c.fillRect(x - 0.5, g.rulerH - 5, 1, 5);
      c.fillStyle = ink(0.07);
      c.fillRect(x - 0.5, g.top, 1, g.bottom - g.top);
      c.fillStyle = colour("--ink-dim", "#999");
      c.fillText(Hub.transport ? Hub.transport.clockText(t) : t.toFixed(2), x + 3, g.rulerH / 2);
    }
    c.fillStyle = ink(0.14);
    c.fillRect(x0, Math.round(mid), x1 - x0, 1);

    // The waveform: each column the highest and lowest peak of its buckets,
    // scaled by the clip's gain.
    const fine = ae.peaks.get(clip.file);
    if (fine && fine.rate > 0) {
      const perSecond = fine.rate / fine.bucket;
      const count = fine.peaks.length / 2;
      const gain = Math.pow(10, clip.gain / 20);
      c.fillStyle = accent;
      let columns = 0;
      for (let x = Math.floor(x0); x < Math.ceil(x1); ++x) {
        const a = Math.max(0, Math.floor(tOf(g, x) * perSecond));
        const b = Math.min(count, Math.max(a + 1, Math.floor(tOf(g, x + 1) * perSecond)));
        if (a >= count) break;
        let high = 0, low = 0;
        for (let i = a; i < b; ++i) {
          if (fine.peaks[2 * i] > high) high = fine.peaks[2 * i];
          if (fine.peaks[2 * i + 1] < low) low = fine.peaks[2 * i + 1];
        }
        const top = Math.min(1, (high / 127) * gain), bottom = Math.max(-1, (low / 127) * gain);
        const y0 = mid - top * half, y1 = mid - bottom * half;
        c.fillRect(x, y0, 1, Math.max(1, y1 - y0));
        ++columns;
      }
      ae.drawn.columns = columns;
      ae.drawn.peaks = true;
    } else {
      c.fillStyle = colour("--ink-dim", "#999");
      c.textAlign = "center";
      c.fillText(clip.missing ? "The audio file is missing." : "Reading the waveform…", (x0 + x1) / 2, mid - 12);
      c.textAlign = "start";
    }

    // The strip-silence preview: the areas that would go quiet.
    if (ae.silence) {
      c.fillStyle = "rgba(10, 10, 12, 0.62)";
      for (const [a, b] of ae.silence.areas) {
        const xa = Math.max(x0, xOf(g, a)), xb = Math.min(x1, xOf(g, b));
        if (xb <= xa) continue;
        c.fillRect(xa, g.top, xb - xa, g.bottom - g.top);
        ae.drawn.silence.push([Math.round(xa), Math.round(xb)]);
      }
      c.strokeStyle = "rgba(208, 72, 62, 0.8)";
      for (const [xa, xb] of ae.drawn.silence) {
        c.beginPath();
        c.moveTo(xa + 0.5, g.top); c.lineTo(xa + 0.5, g.bottom);
        c.moveTo(xb - 0.5, g.top); c.lineTo(xb - 0.5, g.bottom);
        c.stroke();
      }
    }

    // Transients.
    if (ae.transients) {
      c.fillStyle = "#e0b030";
      for (const t of ae.transients.times) {
        const x = Math.round(xOf(g, t));
        if (x < x0 || x > x1) continue;
        c.fillRect(x, g.top, 1, g.bottom - g.top);
        c.beginPath();
        c.moveTo(x - 4, g.top); c.lineTo(x + 5, g.top); c.lineTo(x + 0.5, g.top + 6); c.fill();
        ae.drawn.transients.push(x);
      }
    }

    // Fades: the curve over the waveform and a handle at each end.
    const fin = xOf(g, t0 + clip.fadeIn), fout = xOf(g, t1 - clip.fadeOut);
    c.strokeStyle = ink(0.95);
    c.lineWidth = 1.5;
    c.beginPath();
    c.moveTo(xOf(g, t0), g.bottom); c.lineTo(fin, g.top);
    c.lineTo(fout, g.top); c.lineTo(xOf(g, t1), g.bottom);
    c.stroke();
    c.fillStyle = "rgba(0,0,0,0.25)";
    c.beginPath(); c.moveTo(xOf(g, t0), g.top); c.lineTo(fin, g.top); c.lineTo(xOf(g, t0), g.bottom); c.fill();
    c.beginPath(); c.moveTo(xOf(g, t1), g.top); c.lineTo(fout, g.top); c.lineTo(xOf(g, t1), g.bottom); c.fill();
    for (const x of [fin, fout]) {
      c.fillStyle = ink(0.95);
      c.fillRect(Math.round(x) - 4, g.top, 8, 8);
    }
    ae.drawn.fades = [fin, fout];

    // The envelope being edited.
    const key = view().envelope;
    if (key) {
      const points = envelopePoints(key);
      const neutral = key === "pan" ? 0 : 0;
      c.strokeStyle = "#ffd166";
      c.lineWidth = 1.5;
      c.beginPath();
      if (!points.length) {
        c.moveTo(x0, yOfValue(g, key, neutral)); c.lineTo(x1, yOfValue(g, key, neutral));
      } else {
        c.moveTo(x0, yOfValue(g, key, points[0][1]));
        for (const [t, v] of points) c.lineTo(xOf(g, t), yOfValue(g, key, v));
        c.lineTo(x1, yOfValue(g, key, points[points.length - 1][1]));
      }
      c.stroke();
      c.fillStyle = "#ffd166";
      for (const [t, v] of points) c.fillRect(Math.round(xOf(g, t)) - 3, Math.round(yOfValue(g, key, v)) - 3, 7, 7);
    }
    c.lineWidth = 1;
  }

  // ---- gestures

  function point(e) {
    const box = ae.canvas.getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  function envelopeHit(g, key, pt) {
    const points = envelopePoints(key);
    for (let i = points.length - 1; i >= 0; --i) {
      if (Math.abs(xOf(g, points[i][0]) - pt.x) <= 6 && Math.abs(yOfValue(g, key, points[i][1]) - pt.y) <= 6) return i;
    }
    return -1;
  }

  function pointerDown(e) {
    if (!ae.clip || e.button !== 0) return;
    ae.canvas.focus();
    const g = layout();
    const pt = point(e);
    const clip = ae.clip;
    const t0 = clip.offset, t1 = clip.offset + clip.length;
    if (pt.y >= g.top - 2 && pt.y <= g.top + 12) {
      const fin = xOf(g, t0 + clip.fadeIn), fout = xOf(g, t1 - clip.fadeOut);
      const which = Math.abs(pt.x - fin) <= 7 ? "in" : Math.abs(pt.x - fout) <= 7 ? "out" : "";
      if (which) {
        ae.canvas.setPointerCapture(e.pointerId);
        ae.gesture = { kind: "fade", which, before: which === "in" ? clip.fadeIn : clip.fadeOut, moved: false };
        return;
      }
    }
    const key = view().envelope;
    if (key && pt.y >= g.top && pt.y <= g.bottom) {
      const points = envelopePoints(key);
      let index = envelopeHit(g, key, pt);
      if (index >= 0 && e.altKey) {
        points.splice(index, 1);
        setEnvelope(key, points, "Remove Envelope Point");
        return;
      }
      let added = false;
      if (index < 0) {
        const t = Math.min(t1, Math.max(t0, tOf(g, pt.x)));
        points.push([Math.round(t * 10000) / 10000, valueOfY(g, key, pt.y)]);
        points.sort((a, b) => a[0] - b[0]);
        index = points.findIndex((p) => p[0] === Math.round(t * 10000) / 10000);
        added = true;
      }
      ae.canvas.setPointerCapture(e.pointerId);
      ae.gesture = { kind: "envelope", key, points, index, added, moved: false, x0: pt.x, y0: pt.y };
      ae.clip.envelopes = ae.clip.envelopes.filter((l) => l && l.key !== key).concat([{ key, points }]);
      schedule();
    }
  }

  function pointerMove(e) {
    const gs = ae.gesture;
    if (!gs || !ae.clip) return;
    const g = layout();
    const pt = point(e);
    const clip = ae.clip;
    const t0 = clip.offset, t1 = clip.offset + clip.length;
    if (gs.kind === "fade") {
      gs.moved = true;
      const t = Math.min(t1, Math.max(t0, tOf(g, pt.x)));
      if (gs.which === "in") clip.fadeIn = Math.max(0, Math.min(clip.length - clip.fadeOut, t - t0));
      else clip.fadeOut = Math.max(0, Math.min(clip.length - clip.fadeIn, t1 - t));
      const round = (v) => Math.round(v * 1000) / 1000;
      clip.fadeIn = round(clip.fadeIn);
      clip.fadeOut = round(clip.fadeOut);
      drawHeader();
    } else if (gs.kind === "envelope") {
      if (!gs.moved && Math.abs(pt.x - gs.x0) < 2 && Math.abs(pt.y - gs.y0) < 2) return;
      gs.moved = true;
      const before = gs.points[gs.index - 1], after = gs.points[gs.index + 1];
      let t = Math.min(t1, Math.max(t0, tOf(g, pt.x)));
      if (before) t = Math.max(before[0], t);
      if (after) t = Math.min(after[0], t);
      gs.points[gs.index] = [Math.round(t * 10000) / 10000, valueOfY(g, gs.key, pt.y)];
    }
    schedule();
  }

  function pointerUp() {
    const gs = ae.gesture;
    ae.gesture = null;
    if (!gs || !ae.clip) return;
    if (gs.kind === "fade" && gs.moved) sendAudio(gs.which === "in" ? "Fade In" : "Fade Out");
    else if (gs.kind === "envelope" && (gs.moved || gs.added)) {
      setEnvelope(gs.key, gs.points, gs.added ? "Add Envelope Point" : "Move Envelope Point");
    }
    if (ae.pendingTracks) follow();
    schedule();
  }

  function doubleClick(e) {
    const key = view().envelope;
    if (!ae.clip || !key) return;
    const g = layout();
    const index = envelopeHit(g, key, point(e));
    if (index < 0) return;
    const points = envelopePoints(key);
    points.splice(index, 1);
    setEnvelope(key, points, "Remove Envelope Point");
  }

  function wheel(e) {
    if (!ae.clip) return;
    e.preventDefault();
    const g = layout();
    if (e.ctrlKey || e.metaKey) zoomAround(e.deltaY < 0 ? 1 : -1, tOf(g, point(e).x));
    else {
      const d = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      ae.scrollT = clampScroll(ae.scrollT + d / g.scale);
      schedule();
    }
  }

  function clampScroll(t) {
    if (!ae.clip) return 0;
    const g = layout();
    const visible = (g.right - g.left) / g.scale;
    return Math.min(Math.max(ae.clip.offset, ae.clip.offset + ae.clip.length - visible), Math.max(ae.clip.offset, t));
  }

  function zoomAround(step, at) {
    if (!ae.clip) return;
    const v = view();
    const g = layout();
    const t = Number.isFinite(at) ? at : tOf(g, (g.left + g.right) / 2);
    const x = xOf(g, t);
    v.zoom = Math.min(64, Math.max(1, v.zoom * Math.pow(1.5, step)));
    const g2 = layout();
    ae.scrollT = clampScroll(t - (x - g2.left) / g2.scale);
    Hub.saveView();
    schedule();
  }

  // ---- the panel

  const inputs = {};

  function numberInput(name, label, step, min, max, unit, onCommit) {
    const input = el("input", { type: "number", name, step, min, max, "aria-label": label, class: "ae-number" });
    input.addEventListener("change", () => {
      const v = Number(input.value);
      if (Number.isFinite(v)) onCommit(Math.min(max, Math.max(min, v)));
      else drawHeader();
    });
    input.addEventListener("keydown", (e) => e.stopPropagation());
    inputs[name] = input;
    return el("label", { class: "ae-field" }, el("span", { text: label }), input, unit ? el("span", { class: "unit", text: unit }) : null);
  }

  function button(label, command, title) {
    const b = el("button", { text: label, title, dataset: { command } });
    b.addEventListener("click", () => Hub.run(command));
    return b;
  }

  function build() {
    if (ae.panel) return;
    ae.panel = Hub.dockPanel("audioEditor", "bottom");
    ae.panel.classList.add("audio-editor");
    ae.title = el("span", { class: "editor-title" });
    const gain = numberInput("gain", "Gain", 0.1, -60, 12, "dB", (v) => { ae.clip.gain = Math.round(v * 10) / 10; sendAudio("Clip Gain"); drawHeader(); schedule(); });
    const fadeIn = numberInput("fadeIn", "Fade in", 0.01, 0, 3600, "s", (v) => { ae.clip.fadeIn = Math.min(v, Math.max(0, ae.clip.length - ae.clip.fadeOut)); sendAudio("Fade In"); drawHeader(); schedule(); });
    const fadeOut = numberInput("fadeOut", "Fade out", 0.01, 0, 3600, "s", (v) => { ae.clip.fadeOut = Math.min(v, Math.max(0, ae.clip.length - ae.clip.fadeIn)); sendAudio("Fade Out"); drawHeader(); schedule(); });
    const pitch = numberInput("pitch", "Pitch", 1, -24, 24, "st", (v) => audioOp("pitch", { semitones: Math.round(v) }));
    ae.envelopeSelect = el("select", { name: "envelope", "aria-label": "Envelope" },
      el("option", { value: "", text: "No envelope" }), el("option", { value: "gain", text: "Volume envelope" }), el("option", { value: "pan", text: "Pan envelope" }));
    ae.envelopeSelect.addEventListener("change", () => { view().envelope = ae.envelopeSelect.value; Hub.saveView(); schedule(); });

    const threshold = numberInput("threshold", "Threshold", 1, -120, 0, "dB", (v) => { view().silence.threshold = v; Hub.saveView(); previewSilence(); });
    const shortest = numberInput("shortest", "Shortest", 0.01, 0.01, 10, "s", (v) => { view().silence.shortest = v; Hub.saveView(); previewSilence(); });
    const fade = numberInput("fade", "Fade", 0.001, 0.001, 1, "s", (v) => { view().silence.fade = v; Hub.saveView(); previewSilence(); });
    ae.silenceText = el("span", { class: "ae-silence-text" });
    ae.sensitivity = el("input", { type: "range", name: "sensitivity", min: 0, max: 100, step: 1, "aria-label": "Transient sensitivity", title: "Sensitivity" });
    ae.sensitivity.addEventListener("change", () => { view().sensitivity = Number(ae.sensitivity.value); Hub.saveView(); findTransients(); });

    // The clip's own settings and operations above, the tools that look
    // into its sound below.
    const toolbar = el("div", { class: "editor-toolbar", role: "toolbar", "aria-label": "Audio editor" },
      ae.title, gain, fadeIn, fadeOut, pitch,
      button("Normalize", "audioNormalize", "Raise the clip's gain so its loudest peak reaches 0 dB"),
      button("Reverse", "audioReverse", "Play the clip backwards"),
      button("Original", "audioOriginal", "Back to the clip's original audio"),
      el("span", { class: "editor-spacer" }),
      button("−", "audioEditorZoomOut", "Zoom out"), button("+", "audioEditorZoomIn", "Zoom in"),
      button("Close", "closeAudioEditor", "Close the audio editor"));
    const silenceRow = el("div", { class: "editor-toolbar ae-silence", role: "toolbar", "aria-label": "Envelopes, strip silence and transients" },
      ae.envelopeSelect,
      el("span", { class: "ae-section", text: "Strip silence" }), threshold, shortest, fade,
      button("Preview", "audioSilencePreview", "Show what would go quiet"),
      button("Strip", "audioStripSilence", "Cut the quiet parts out of the clip"),
      button("Silence in Playback", "audioSilenceSetting", "Keep the clip whole and play its quiet parts silent"),
      ae.silenceText,
      el("span", { class: "ae-section", text: "Transients" }), ae.sensitivity,
      button("Find", "audioTransients", "Mark where notes and hits start"));

    ae.progress = el("progress", { max: 1, value: 0 });
    ae.jobText = el("span", { class: "ae-job-text" });
    const cancel = el("button", { text: "Cancel", dataset: { action: "audioCancel" } });
    cancel.addEventListener("click", () => Hub.send("audioCancel"));
    ae.job = el("div", { class: "ae-job", hidden: true, role: "status" }, ae.jobText, ae.progress, cancel);

    ae.canvas = el("canvas", { class: "editor-canvas", tabindex: "0", "aria-label": "Waveform" });
    ae.empty = el("div", { class: "editor-empty", hidden: true });
    ae.panel.append(toolbar, silenceRow, ae.job, el("div", { class: "editor-body" }, ae.canvas, ae.empty));
    ae.canvas.addEventListener("pointerdown", pointerDown);
    ae.canvas.addEventListener("pointermove", pointerMove);
    ae.canvas.addEventListener("pointerup", pointerUp);
    ae.canvas.addEventListener("pointercancel", pointerUp);
    ae.canvas.addEventListener("dblclick", doubleClick);
    ae.canvas.addEventListener("wheel", wheel, { passive: false });
    new ResizeObserver(schedule).observe(ae.canvas);
  }

  function drawHeader() {
    if (!ae.panel) return;
    const v = view();
    const clip = ae.clip;
    ae.title.textContent = clip ? (clip.name || "Audio") : "Audio";
    ae.title.title = clip ? clip.file : "";
    const set = (name, value) => { if (document.activeElement !== inputs[name]) inputs[name].value = String(value); };
    if (clip) {
      set("gain", Math.round(clip.gain * 10) / 10);
      set("fadeIn", Math.round(clip.fadeIn * 1000) / 1000);
      set("fadeOut", Math.round(clip.fadeOut * 1000) / 1000);
      set("pitch", Math.round(clip.pitch * 100) / 100);
    }
    const original = ae.panel.querySelector("[data-command='audioOriginal']");
    if (original) original.disabled = !(clip && clip.rendered);
    set("threshold", v.silence.threshold);
    set("shortest", v.silence.shortest);
    set("fade", v.silence.fade);
    ae.sensitivity.value = String(v.sensitivity);
    ae.envelopeSelect.value = v.envelope;
    ae.empty.hidden = !!clip;
    ae.empty.textContent = clip ? "" : "That clip isn't in the song any more.";
    const silenceOn = !!(clip && clip.silence);
    const toggle = ae.panel.querySelector("[data-command='audioSilenceSetting']");
    if (toggle) { toggle.classList.toggle("on", silenceOn); toggle.setAttribute("aria-pressed", String(silenceOn)); }
    if (ae.silence) {
      const total = num(ae.silence.silenced, 0), length = num(ae.silence.length, clip ? clip.length : 0);
      ae.silenceText.textContent = ae.silence.areas.length
        ? `${ae.silence.areas.length} part${ae.silence.areas.length === 1 ? "" : "s"}, ${total.toFixed(2)} of ${length.toFixed(2)} s`
        : "Nothing that quiet.";
    } else ae.silenceText.textContent = "";
  }

  function open(trackId, clipId) {
    build();
    const fresh = trackId !== ae.trackId || clipId !== ae.clipId;
    ae.trackId = trackId;
    ae.clipId = clipId;
    if (fresh) { ae.silence = null; ae.transients = null; ae.onTheirWay.forget(); }
    load();
    if (fresh && ae.clip) ae.scrollT = ae.clip.offset;
    Hub.showDocked("audioEditor", true);
    drawHeader();
    schedule();
  }

  // ---- state from the program

  Hub.on("clipOpen", (request) => {
    if (!request) return;
    const trackId = Number(typeof request.track === "object" && request.track ? request.track.id : request.track);
    const clipId = Number(typeof request.clip === "object" && request.clip ? request.clip.id : request.clip);
    const { clip } = Hub.clipOf(trackId, clipId);
    const kind = request.kind || (clip && clip.audioFile ? "audio" : "midi");
    if (kind === "audio") open(trackId, clipId);
  });

  // A hidden editor reads its clip again when it opens.
  Hub.on("tracks", follow);

  Hub.on("audioPeaksFine", (answer) => {
    if (!answer || typeof answer.file !== "string" || !Array.isArray(answer.peaks)) return;
    const rate = num(answer.rate, 0), bucket = Math.max(1, Math.round(num(answer.bucket, 64)));
    if (!(rate > 0)) return;
    // Ten minutes are nearly a million values: one plain pass into bytes.
    const list = answer.peaks;
    const peaks = new Int8Array(list.length);
    for (let i = 0; i < list.length; ++i) {
      const v = list[i];
      peaks[i] = typeof v === "number" && v === v ? (v > 127 ? 127 : v < -127 ? -127 : Math.round(v)) : 0;
    }
    ae.peaks.set(answer.file, { rate, bucket, peaks });
    // A few files' peaks are kept; the oldest go first.
    while (ae.peaks.size > 6) {
      const oldest = ae.peaks.keys().next().value;
      ae.peaks.delete(oldest);
      ae.asked.delete(oldest);
    }
    if (ae.clip && ae.clip.file === answer.file) schedule();
  });

  // Only the answer to this editor's latest question for the clip shown.
  const ours = (answer, key) => answer && Number(answer.trackId) === ae.trackId && Number(answer.clipId) === ae.clipId
    && String(answer.key || "") === "audio-editor-" + key;

  Hub.on("silenceAreas", (answer) => {
    if (!ours(answer, ae.silenceKey)) return;
    const areas = Array.isArray(answer.areas) ? answer.areas.filter((a) => Array.isArray(a) && a.length >= 2)
      .map((a) => [num(a[0], 0), num(a[1], 0)]) : [];
    ae.silence = { areas, silenced: num(answer.silenced, 0), length: num(answer.length, ae.clip ? ae.clip.length : 0) };
    drawHeader();
    schedule();
  });

  Hub.on("transients", (answer) => {
    if (!ours(answer, ae.transientKey)) return;
    ae.transients = { times: Array.isArray(answer.times) ? answer.times.map((t) => num(t, NaN)).filter(Number.isFinite) : [] };
    schedule();
  });

  const opNames = {
    normalize: "Normalizing", gain: "Changing the volume", reverse: "Reversing", pitch: "Changing the pitch",
    stretch: "Stretching", syncTempo: "Syncing the tempo", followTempo: "Following the tempo", toMidi: "Turning audio into MIDI",
    analyse: "Analysing", original: "Going back to the original", refresh: "Rendering", slice: "Slicing",
  };
  Hub.on("audioJob", (job) => {
    if (!job) return;
    build();
    const state = String(job.state || "");
    if (state === "working") {
      ae.job.hidden = false;
      ae.progress.value = Math.min(1, Math.max(0, num(job.progress, 0)));
      ae.jobText.textContent = (opNames[job.op] || "Working") + "… " + Math.round(ae.progress.value * 100) + "%";
      return;
    }
    ae.job.hidden = true;
    const error = String(job.error || "");
    if (error) Hub.toast(error, state === "failed" ? "notice" : "");
  });

  Hub.on("settings", schedule);
  Hub.on("view", () => { if (ae.panel) { drawHeader(); schedule(); } });
  Hub.on("docked", (d) => { if (d && d.name === "audioEditor" && d.shown) follow(); });
  Hub.on("zoom", (z) => {
    if (!ae.panel || ae.panel.hidden || !ae.panel.contains(document.activeElement)) return;
    zoomAround(Number(z && z.step) || 0);
  });

  // ---- commands

  Hub.command("closeAudioEditor", () => { if (ae.panel) Hub.showDocked("audioEditor", false); });
  Hub.command("audioEditorZoomIn", () => zoomAround(1));
  Hub.command("audioEditorZoomOut", () => zoomAround(-1));
  Hub.command("audioNormalize", () => audioOp("normalize"));
  Hub.command("audioReverse", () => audioOp("reverse"));
  Hub.command("audioOriginal", () => audioOp("original"));
  Hub.command("audioSilencePreview", previewSilence);
  Hub.command("audioStripSilence", () => {
    if (!ae.clip) return;
    sendEdits([{ op: "stripSilence", trackId: ae.trackId, clipId: ae.clipId, silence: silenceSettings() }], "Strip Silence");
    ae.silence = null;
    drawHeader();
    schedule();
  });
  Hub.command("audioSilenceSetting", () => {
    if (!ae.clip) return;
    const edit = { op: "silence", trackId: ae.trackId, clipId: ae.clipId };
    if (!ae.clip.silence) edit.silence = silenceSettings();
    sendEdits([edit], ae.clip.silence ? "Play Quiet Parts" : "Silence Quiet Parts");
  });
  Hub.command("audioTransients", findTransients);
  Hub.command("audioCancel", () => Hub.send("audioCancel"));

  Hub.audioEditor = {
    isOpen: () => !!(ae.panel && !ae.panel.hidden && ae.clip),
    // What the last frame drew: waveform columns, silent areas and transient
    // marks (canvas pixels), fade handles.
    drawn: () => JSON.parse(JSON.stringify(ae.drawn)),
    // The page point of a time in the file, and of an envelope value.
    pointOf: (t, value) => {
      const g = layout();
      const box = ae.canvas.getBoundingClientRect();
      const key = view().envelope || "gain";
      return { x: box.left + xOf(g, t), y: box.top + (value === undefined ? g.top + 4 : yOfValue(g, key, value)) };
    },
    geometry: () => Object.assign({ scroll: ae.scrollT }, layout()),
    redraw: () => { if (ae.canvas) draw(); },
  };
})();
