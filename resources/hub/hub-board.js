// The Vodivu Divod: the analog board as a studio of its own, with two pages:
// the board (a strip per instrument and audio track, and the master section)
// and the mastering section. Drawn from "board"; every control and reset
// goes back as the page's "board" event; the meters come with "status" only
// while a page shows, and are drawn at most once a frame.
(function () {
  "use strict";
  const { el } = Hub;

  let studio = null;
  let area = null;       // the scrolling page
  let tabs = null;
  let mixingButton = null;
  let page = "board";    // "board" or "mastering"
  let state = null;      // the last "board"
  let layout = "";       // what the drawn controls were built for
  let told = { board: false, mastering: false };
  let frameAsked = false;
  let meters = null;     // the newest meter readings
  const controls = new Map(); // "strip/id" -> { set(value) }
  const stripMeters = new Map(); // strip id ("master" too) -> canvas
  let masteringMeters = null;

  function studioShown() { return !!studio && !studio.hidden && Hub.studios && Hub.studios.current() === "board"; }

  function send(payload) { Hub.send("board", payload); }

  // Tells the program which page shows, so the status carries its meters.
  function tellShown() {
    const on = studioShown();
    const now = { board: on && page === "board", mastering: on && page === "mastering" };
    if (now.board !== told.board) send({ action: "shown", shown: now.board });
    if (now.mastering !== told.mastering) send({ action: "masteringShown", shown: now.mastering });
    told = now;
  }

  // ---- Values and their texts -------------------------------------------

  function logRange(spec) { return spec.unit === "Hz" && Number(spec.min) > 0; }

  function toPosition(spec) {
    const min = Number(spec.min), max = Number(spec.max);
    if (spec.kind === "fader") return (v) => Hub.dbToFaderPosition(v);
    if (logRange(spec)) return (v) => Math.log(Math.max(min, v) / min) / Math.log(max / min);
    return (v) => (v - min) / (max - min || 1);
  }

  function fromPosition(spec) {
    const min = Number(spec.min), max = Number(spec.max);
    const round = (v) => {
      const step = spec.unit === "Hz" ? (v >= 1000 ? 10 : 1) : spec.unit === "%" || spec.unit === "ms" ? 1 : 0.1;
      const r = Math.round(v / step) * step;
      return Math.min(max, Math.max(min, Math.round(r * 100) / 100));
    };
    if (logRange(spec)) return (p) => round(min * Math.pow(max / min, p));
    if (spec.id === "pan") return (p) => Math.round((min + p * (max - min)) * 100) / 100;
    return (p) => round(min + p * (max - min));
  }

  function valueText(spec, value) {
    const v = Number(value);
    if (!Number.isFinite(v)) return "";
    if (spec.id === "pan") return Hub.mix.panText(v);
    switch (spec.unit) {
      case "dB": return (v > 0 ? "+" : "") + v.toFixed(1) + " dB";
      case "Hz": return v >= 1000 ? (v / 1000).toFixed(v >= 10000 ? 1 : 2) + " kHz" : Math.round(v) + " Hz";
      case "%": return Math.round(v) + " %";
      case "ms": return Math.round(v) + " ms";
      case ":1": return v.toFixed(1) + ":1";
      default: return String(Math.round(v * 100) / 100) + (spec.unit ? " " + spec.unit : "");
    }
  }

  function trackName(id) {
    const t = Hub.state.tracks || {};
    const track = (Array.isArray(t.tracks) ? t.tracks : []).find((c) => c && Number(c.id) === Number(id));
    return track ? String(track.name || "") : "Track " + id;
  }

  // ---- Controls ---------------------------------------------------------

  // One control of a strip ("master", "mastering" or a track id) by its row.
  function control(strip, spec, value) {
    const id = String(spec.id);
    const set = (v) => send({ action: "set", strip, id, value: v });
    const key = strip + "/" + id;
    const label = el("span", { class: "board-label", text: String(spec.name || id), title: String(spec.name || id) });
    const box = el("div", { class: "board-control kind-" + spec.kind, dataset: { control: id } });

    if (spec.kind === "toggle") {
      const button = el("button", { class: "board-toggle", text: String(spec.name || id), title: String(spec.name || id) });
      const show = (v) => { const on = Number(v) >= 0.5; button.classList.toggle("on", on); button.setAttribute("aria-pressed", String(on)); button.dataset.value = on ? "1" : "0"; };
      show(value);
      button.addEventListener("click", () => { const on = button.dataset.value !== "1"; show(on ? 1 : 0); set(on ? 1 : 0); });
      box.append(button);
      controls.set(key, { set: show, value });
      return box;
    }

    if (spec.kind === "choice" || spec.kind === "track") {
      const select = el("select", { class: "board-choice", "aria-label": String(spec.name || id) });
      const fill = () => {
        if (spec.kind === "choice") {
          select.replaceChildren(...(Array.isArray(spec.choices) ? spec.choices : []).map((c, i) => el("option", { value: String(Number(spec.min) + i), text: String(c) })));
        } else {
          const others = (state && Array.isArray(state.strips) ? state.strips : []).filter((s) => Number(s.id) !== Number(strip));
          select.replaceChildren(el("option", { value: "0", text: "None" }), ...others.map((s) => el("option", { value: String(s.id), text: trackName(s.id) })));
        }
      };
      fill();
      const show = (v) => { select.value = String(Math.round(Number(v) || 0)); if (select.selectedIndex < 0) select.value = String(spec.kind === "track" ? 0 : spec.min); };
      show(value);
      select.addEventListener("change", () => set(Number(select.value)));
      box.append(label, select);
      controls.set(key, { set: show, value });
      return box;
    }

    const text = el("span", { class: "board-value", text: valueText(spec, value) });
    if (spec.kind === "fader") {
      const fader = Hub.mix.fader({ label: String(spec.name || id), value: Number(value), onMove: (v) => { text.textContent = valueText(spec, v); set(v); } });
      box.append(label, el("div", { class: "board-fader-line" }, fader.node, meterCanvas(strip, 150)), text);
      controls.set(key, { set: (v) => { fader.set(v); text.textContent = valueText(spec, v); }, value });
      return box;
    }

    const knob = Hub.mix.knob({
      label: String(spec.name || id), title: String(spec.name || id), value: Number(value),
      toPosition: toPosition(spec), fromPosition: fromPosition(spec), reset: Number(spec.default),
      text: (v) => valueText(spec, v),
      onMove: (v) => { text.textContent = valueText(spec, v); set(v); },
    });
    box.append(knob.node, label, text);
    controls.set(key, { set: (v) => { knob.set(v); text.textContent = valueText(spec, v); }, value });
    return box;
  }

  // A strip's rows in their sections, in table order.
  function sections(strip, specs, values, skip) {
    const groups = [];
    for (const spec of Array.isArray(specs) ? specs : []) {
      if (!spec || (skip && skip(spec))) continue;
      let group = groups.find((g) => g.name === spec.section);
      if (!group) groups.push(group = { name: String(spec.section || ""), rows: [] });
      group.rows.push(spec);
    }
    return groups.map((g) => {
      const fader = g.rows.some((r) => r.kind === "fader");
      const node = el("div", { class: "board-section" + (fader ? " fader-section" : ""), dataset: { section: g.name } },
        el("div", { class: "board-section-name", text: g.name }));
      const grid = el("div", { class: "board-grid" });
      for (const spec of g.rows) grid.append(control(strip, spec, values ? values[spec.id] : spec.default));
      node.append(grid);
      return node;
    });
  }

  function resetButton(strip, title) {
    const b = el("button", { class: "board-reset", text: "Reset", title });
    b.addEventListener("click", () => send({ action: "reset", strip }));
    return b;
  }

  function meterCanvas(id, height) {
    const canvas = el("canvas", { class: "board-meter", width: 12, height, dataset: { strip: String(id) } });
    Hub.mix.drawMeter(canvas, 0, 0);
    stripMeters.set(String(id), canvas);
    return canvas;
  }

  function boardPage() {
    const specs = state.specs || {};
    const strips = (Array.isArray(state.strips) ? state.strips : []).filter((s) => s && Number.isFinite(Number(s.id)));
    const nodes = strips.map((s) => {
      const id = Number(s.id);
      const colour = channelColour(id);
      const head = el("div", { class: "board-strip-head" },
        el("span", { class: "board-strip-name", text: trackName(id), title: trackName(id) }), resetButton(id, "Reset this strip"));
      if (colour) head.style.borderTopColor = colour;
      return el("div", { class: "board-strip", dataset: { strip: String(id) } }, head,
        el("div", { class: "board-strip-body" }, el("div", { class: "board-strip-controls" }, sections(id, specs.strip, s.values))));
    });
    if (!nodes.length) nodes.push(el("p", { class: "empty", text: "The board has a strip for each instrument and audio track." }));
    const master = el("div", { class: "board-strip board-master", dataset: { strip: "master" } },
      el("div", { class: "board-strip-head" }, el("span", { class: "board-strip-name", text: "Master" }), resetButton("master", "Reset the master section")),
      el("div", { class: "board-strip-body" }, el("div", { class: "board-strip-controls" }, sections("master", specs.master, state.master))));
    return el("div", { class: "board-row" }, el("div", { class: "board-strips" }, nodes), el("div", { class: "board-spacer" }), master);
  }

  function masteringPage() {
    const specs = state.specs || {};
    const mode = state.masteringMode === "masterOnly" ? "Master only: the song is one finished mix." : "Mix and master: the song is mixed here.";
    masteringMeters = el("div", { class: "mastering-meters" });
    drawMasteringMeters();
    const masterFile = el("button", { class: "board-master-file", text: "Master a File…" });
    masterFile.addEventListener("click", () => send({ action: "masterFile" }));
    const resetMeters = el("button", { class: "board-meters-reset", text: "Restart Loudness" });
    resetMeters.addEventListener("click", () => send({ action: "masteringReset" }));
    return el("div", { class: "mastering-page" },
      el("div", { class: "mastering-bar" }, el("span", { class: "mastering-mode", text: mode }), resetMeters, masterFile, resetButton("mastering", "Reset the mastering section")),
      el("div", { class: "mastering-sections" }, sections("mastering", specs.mastering, state.mastering)),
      masteringMeters);
  }

  function channelColour(id) {
    const t = Hub.state.tracks || {};
    const track = (Array.isArray(t.tracks) ? t.tracks : []).find((c) => c && Number(c.id) === id);
    return track && /^#[0-9A-Fa-f]{6}$/.test(String(track.colour || "")) ? String(track.colour) : "";
  }

  function shapeOf(s) {
    const specs = s.specs || {};
    const ids = (list) => (Array.isArray(list) ? list.map((r) => r && r.id + ":" + r.kind).join(",") : "");
    const names = (Array.isArray(s.strips) ? s.strips : []).map((x) => x && x.id + "=" + trackName(x.id)).join(",");
    return [page, ids(specs.strip), ids(specs.master), ids(specs.mastering), names, s.masteringMode].join("|");
  }

  function draw() {
    if (!area) return;
    if (mixingButton) {
      const on = !!(state && state.mixing);
      mixingButton.classList.toggle("on", on);
      mixingButton.setAttribute("aria-pressed", String(on));
      mixingButton.textContent = on ? "Mixing on the board" : "Mixing on the Console";
    }
    for (const b of tabs ? tabs.querySelectorAll("button") : []) b.classList.toggle("on", b.dataset.page === page);
    if (!state) { area.replaceChildren(el("p", { class: "empty", text: "The board shows once the song is open." })); layout = ""; return; }
    const shape = shapeOf(state);
    if (shape === layout) {
      // Same controls: only the values move.
      const update = (strip, values) => {
        for (const [id, v] of Object.entries(values || {})) {
          const c = controls.get(strip + "/" + id);
          if (c && c.value !== v) { c.value = v; c.set(v); }
        }
      };
      if (page === "board") {
        for (const s of Array.isArray(state.strips) ? state.strips : []) if (s) update(Number(s.id), s.values);
        update("master", state.master);
      } else update("mastering", state.mastering);
      return;
    }
    layout = shape;
    controls.clear();
    stripMeters.clear();
    masteringMeters = null;
    // The page keeps its scroll position: the new controls replace the old.
    area.replaceChildren(page === "board" ? boardPage() : masteringPage());
  }

  // ---- Meters ------------------------------------------------------------

  function drawStripMeter(canvas, values) {
    const v = Array.isArray(values) ? values.map(Number) : [];
    const left = Math.max(0, v[2] || 0), right = Math.max(0, v[3] || 0);
    Hub.mix.drawMeter(canvas, left, right);
    // The gain reductions as a thin red bar from the top.
    const reduction = Math.max(0, Math.abs(v[4] || 0), Math.abs(v[5] || 0));
    if (reduction > 0.05) {
      const g = canvas.getContext("2d");
      g.fillStyle = "#d0483e";
      g.fillRect(0, 0, canvas.width, Math.min(canvas.height, Math.round(reduction / 20 * canvas.height)));
    }
    canvas.dataset.reduction = reduction.toFixed(1);
  }

  function drawMasteringMeters() {
    if (!masteringMeters) return;
    const m = meters && meters.mastering ? meters.mastering : null;
    const show = (v, unit) => (Number.isFinite(Number(v)) && Number(v) > -99 ? Number(v).toFixed(1) + " " + unit : "–");
    const cells = [
      ["momentary", "Momentary", show(m && m.momentary, "LUFS")],
      ["shortTerm", "Short-term", show(m && m.shortTerm, "LUFS")],
      ["integrated", "Integrated", show(m && m.integrated, "LUFS")],
      ["truePeak", "True peak", show(m && m.truePeak, "dBTP")],
      ["limiter", "Limiter", show(m && m.limiter, "dB")],
    ];
    const bands = m && Array.isArray(m.bands) ? m.bands : [];
    ["Low", "Mid", "High"].forEach((name, i) => cells.push(["band" + i, name + " band", show(bands[i], "dB")]));
    masteringMeters.replaceChildren(...cells.map(([key, name, value]) =>
      el("div", { class: "mastering-meter", dataset: { meter: key } }, el("span", { class: "meter-name", text: name }), el("span", { class: "meter-value", text: value }))));
    masteringMeters.classList.toggle("active", !!(m && m.active));
  }

  function frame() {
    frameAsked = false;
    if (!studioShown() || !meters) return;
    if (page === "board" && meters.board) {
      const strips = meters.board.strips || {};
      for (const [id, canvas] of stripMeters) drawStripMeter(canvas, id === "master" ? meters.board.master : strips[id]);
    } else if (page === "mastering") drawMasteringMeters();
  }

  Hub.on("status", (status) => {
    if (!status || !studioShown()) return;
    if (!status.board && !status.mastering) return;
    meters = { board: status.board || null, mastering: status.mastering || null };
    if (!frameAsked) { frameAsked = true; requestAnimationFrame(frame); }
  });

  Hub.on("board", (board) => {
    state = board && typeof board === "object" ? board : null;
    if (studioShown()) draw(); else layout = "";
  });
  Hub.on("tracks", () => {
    // The track state tells first when the board mixes or stops mixing.
    if (state && Hub.state.tracks && typeof Hub.state.tracks.boardMixing === "boolean") state.mixing = Hub.state.tracks.boardMixing;
    if (state && studioShown()) draw();
  });
  Hub.on("studio", () => { tellShown(); if (studioShown()) { layout = ""; draw(); } });

  function showPage(name) {
    page = name === "mastering" ? "mastering" : "board";
    (Hub.view.board || (Hub.view.board = {})).page = page;
    layout = "";
    draw();
    tellShown();
  }

  Hub.command("boardPage", () => { if (Hub.studios.current() !== "board") Hub.studios.show("board"); showPage("board"); });
  Hub.command("masteringPage", () => { if (Hub.studios.current() !== "board") Hub.studios.show("board"); showPage("mastering"); });
  Hub.command("boardMixing", () => send({ action: "mixing", on: !(state && state.mixing) }));
  Hub.command("boardCopyConsole", () => send({ action: "copyConsole" }));
  Hub.command("boardResetAll", () => send({ action: "resetAll" }));

  Hub.on("view", () => {
    const saved = Hub.view.board && Hub.view.board.page;
    if (saved === "mastering" || saved === "board") { page = saved; layout = ""; if (studioShown()) { draw(); tellShown(); } }
  });

  function makeStudio() {
    if (studio) return studio;
    const main = document.getElementById("hub-main");
    if (!main) return null;
    const bar = el("div", { class: "board-bar" });
    tabs = el("div", { class: "board-tabs", role: "tablist" });
    for (const [name, label] of [["board", "Board"], ["mastering", "Mastering"]]) {
      const b = el("button", { class: "board-tab", role: "tab", text: label, dataset: { page: name } });
      b.addEventListener("click", () => showPage(name));
      tabs.append(b);
    }
    mixingButton = el("button", { class: "board-mixing", text: "Mixing on the Console", title: "Which mixes the song: the board or the Console" });
    mixingButton.addEventListener("click", () => Hub.run("boardMixing"));
    const copy = el("button", { class: "board-copy", text: "Take the Console's Faders" });
    copy.addEventListener("click", () => Hub.run("boardCopyConsole"));
    const resetAll = el("button", { class: "board-reset-all", text: "Reset Board" });
    resetAll.addEventListener("click", () => Hub.run("boardResetAll"));
    bar.append(tabs, mixingButton, copy, resetAll);
    area = el("div", { class: "board-area" });
    studio = el("section", { id: "studio-board", class: "studio board-studio", dataset: { studio: "board" }, hidden: true }, bar, area);
    main.append(studio);
    return studio;
  }

  // The board joins the studio selector.
  Hub.studios.add({ id: "board", name: "Vodivu Divod", element: () => studio });
  Hub.on("ready", () => {
    makeStudio();
    draw();
  });

  Hub.board = { page: () => page, shown: studioShown };
})();
