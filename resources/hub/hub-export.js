// Export Mixdown and Export Stems: the user's choices go to the program as
// one "exportMixdown"; "mixdown" reports the render's progress and its end.
// The choices are kept with the song's view for the next export.
(function () {
  "use strict";
  const { el } = Hub;

  const formats = [
    { value: "wav", label: "WAV" },
    { value: "flac", label: "FLAC" },
    { value: "mp3", label: "MP3" },
    { value: "ogg", label: "Ogg Vorbis" },
  ];
  const depths = { wav: [16, 24, 32], flac: [16, 24] };
  const rates = [0, 44100, 48000, 88200, 96000];
  const bitRates = [128, 192, 256, 320];

  let dialog = null;       // the open export window: { box, fields, ... }
  let progress = null;     // the progress window of a running render
  let reported = "";       // the file the running render reported first
  let setAside = false;    // the user closed the progress window of this render

  function choices() {
    const kept = Hub.view.mixdown && typeof Hub.view.mixdown === "object" ? Hub.view.mixdown : {};
    const pick = (value, list, fallback) => (list.includes(value) ? value : fallback);
    return {
      format: pick(kept.format, formats.map((f) => f.value), "wav"),
      bits: pick(Number(kept.bits), [16, 24, 32], 24),
      kbps: pick(Number(kept.kbps), bitRates, 320),
      rate: pick(Number(kept.rate), rates, 0),
      range: kept.range === "loop" ? "loop" : "song",
      tail: Number.isFinite(Number(kept.tail)) ? Math.min(30, Math.max(0, Number(kept.tail))) : 2,
      mastering: pick(kept.mastering, ["on", "off", "both"], "on"),
      reveal: !!kept.reveal,
      folder: typeof kept.folder === "string" ? kept.folder : "",
    };
  }

  function songName() {
    const song = Hub.state.song || {};
    const name = String(song.name || "").trim();
    return name || "Untitled";
  }

  function defaultFolder() {
    const song = Hub.state.song || {};
    return typeof song.mixdownFolder === "string" ? song.mixdownFolder : "";
  }

  // Every channel that can be written as a stem: tracks, buses and FX channels.
  function channels() {
    const t = Hub.state.tracks || {};
    const list = [];
    for (const c of Array.isArray(t.tracks) ? t.tracks : []) list.push({ id: Number(c.id), name: String(c.name || ""), kind: "track" });
    for (const c of Array.isArray(t.busChannels) ? t.busChannels : []) list.push({ id: Number(c.id), name: String(c.name || ""), kind: "bus" });
    for (const c of Array.isArray(t.fxChannels) ? t.fxChannels : []) list.push({ id: Number(c.id), name: String(c.name || ""), kind: "fx" });
    return list.filter((c) => Number.isInteger(c.id));
  }

  function select(name, label, options, value) {
    const box = el("select", { name, "aria-label": label },
      options.map((o) => el("option", { value: String(o.value), text: o.label })));
    box.value = String(value);
    return box;
  }

  function field(label, ...controls) {
    return el("label", { class: "field" }, el("span", { text: label }), ...controls);
  }

  function open(withStems) {
    if (dialog) dialog.close();
    const kept = choices();
    const t = Hub.state.tracks || {};
    const name = el("input", { type: "text", name: "name", value: songName(), "aria-label": "File name" });
    const folder = el("input", { type: "text", name: "folder", value: kept.folder || defaultFolder(), "aria-label": "Folder" });
    const browse = el("button", { class: "browse", text: "…", "aria-label": "Choose the folder" });
    browse.addEventListener("click", () => Hub.send("chooseMixdownFolder", { folder: folder.value.trim() }));
    const format = select("format", "Format", formats, kept.format);
    const bits = el("select", { name: "bits", "aria-label": "Bit depth" });
    const kbps = select("kbps", "Bit rate", bitRates.map((b) => ({ value: b, label: b + " kbps" })), kept.kbps);
    const rate = select("rate", "Sample rate", rates.map((r) => ({ value: r, label: r ? (r / 1000) + " kHz" : "The device's rate" })), kept.rate);
    const range = select("range", "Range", [{ value: "song", label: "The whole song" }, { value: "loop", label: "Between the loop's locators" }], kept.range);
    const tail = el("input", { type: "number", name: "tail", min: "0", max: "30", step: "0.5", value: String(kept.tail), "aria-label": "Tail in seconds" });
    const mastering = select("mastering", "Mastering", [
      { value: "on", label: "Mastered" },
      { value: "off", label: "Without mastering" },
      { value: "both", label: "Both: mastered and unmastered" },
    ], kept.mastering);
    const reveal = el("input", { type: "checkbox", name: "reveal", checked: kept.reveal });
    const bitsField = field("Bit depth", bits);
    const kbpsField = field("Bit rate", kbps);
    const masteringField = field("Main's mastering", mastering);
    masteringField.hidden = !t.masteringOn;

    const fillBits = () => {
      const list = depths[format.value] || [];
      const before = Number(bits.value) || kept.bits;
      bits.replaceChildren(...list.map((b) => el("option", { value: String(b), text: b === 32 ? "32 bit float" : b + " bit" })));
      bits.value = String(list.includes(before) ? before : 24);
      bitsField.hidden = list.length === 0;
      kbpsField.hidden = list.length !== 0;
    };
    format.addEventListener("change", fillBits);
    fillBits();

    const content = [
      field("Name", name),
      field("Folder", folder, browse),
      field("Format", format),
      bitsField,
      kbpsField,
      field("Sample rate", rate),
      field("Range", range),
      field("Tail (seconds)", tail),
      masteringField,
    ];

    let stemBoxes = [];
    let alsoMain = null;
    if (withStems) {
      const list = el("div", { class: "export-channels", role: "group", "aria-label": "Channels" });
      stemBoxes = channels().map((c) => {
        const box = el("input", { type: "checkbox", checked: c.kind === "track", dataset: { channel: String(c.id) } });
        list.append(el("label", { class: "export-channel", dataset: { kind: c.kind } }, box, c.name || "Channel " + c.id));
        return { box, id: c.id };
      });
      if (!stemBoxes.length) list.append(el("div", { class: "empty", text: "The song has no channels yet." }));
      alsoMain = el("input", { type: "checkbox", name: "main" });
      content.push(el("h3", { text: "One file for each channel" }), list, el("label", { class: "field check" }, alsoMain, "Also the main mix"));
    }
    content.push(el("label", { class: "field check" }, reveal, "Show the file when it's done"));

    const error = el("div", { class: "export-error", role: "alert" });
    content.push(error);

    const payload = () => {
      const p = {
        name: name.value.trim(),
        folder: folder.value.trim(),
        format: format.value,
        bits: Number(bits.value) || 24,
        kbps: Number(kbps.value),
        rate: Number(rate.value),
        tail: Number.isFinite(Number(tail.value)) ? Math.min(30, Math.max(0, Number(tail.value))) : 2,
        range: range.value,
        reveal: reveal.checked,
        mastering: mastering.value,
      };
      if (withStems) {
        p.stems = stemBoxes.filter((s) => s.box.checked).map((s) => s.id);
        p.main = alsoMain.checked;
      }
      return p;
    };

    const exportNow = () => {
      const p = payload();
      if (withStems && p.stems.length === 0 && !p.main) {
        error.textContent = "Choose at least one channel to export.";
        return false;
      }
      Hub.view.mixdown = {
        format: p.format, bits: p.bits, kbps: p.kbps, rate: p.rate, range: p.range, tail: p.tail,
        mastering: p.mastering, reveal: p.reveal, folder: p.folder === defaultFolder() ? "" : p.folder,
      };
      Hub.saveView();
      showProgress(p.name || songName());
      Hub.send("exportMixdown", p);
      return true;
    };

    const shown = Hub.dialog({
      name: "export-mixdown",
      title: withStems ? "Export Stems" : "Export Mixdown",
      content,
      buttons: [
        { label: "Cancel", action: "cancel" },
        { label: "Export", action: "export", primary: true, run: exportNow },
      ],
      onClose: () => { if (dialog && dialog.box === shown.element) dialog = null; },
    });
    dialog = { box: shown.element, close: shown.close, folder };
    name.select();
  }

  function showProgress(title) {
    if (progress) progress.close();
    reported = "";
    setAside = false;
    const bar = el("progress", { max: "1", value: "0", "aria-label": "Progress" });
    const text = el("div", { class: "export-status", role: "status", text: "Starting…" });
    const shown = Hub.dialog({
      name: "export-progress",
      title: "Exporting " + title,
      content: [bar, text],
      buttons: [{ label: "Cancel", action: "cancel", run: () => {
        if (progress && progress.running) { Hub.send("cancelMixdown"); return false; }
        return true;
      } }],
      onClose: () => {
        if (!progress || progress.box !== shown.element) return;
        // Closed while rendering: the render goes on, and says when it ends.
        if (progress.running) setAside = true;
        progress = null;
      },
    });
    progress = { box: shown.element, close: shown.close, bar, text, running: true };
  }

  function onMixdown(m) {
    if (!m || typeof m !== "object") return;
    const state = String(m.state || "");
    const value = Number.isFinite(Number(m.progress)) ? Math.min(1, Math.max(0, Number(m.progress))) : 0;
    const name = String(m.name || "");
    if (m.file) reported = String(m.file);
    if (!progress && state === "running" && !setAside) showProgress(name || "the mixdown");
    if (!progress) {
      if (state === "running") return;
      setAside = false;
      if (state === "done") Hub.toast("Exported " + (name || reported));
      else if (state === "failed") Hub.toast(String(m.error || "The export failed."), "notice");
      return;
    }
    const button = progress.box.querySelector("button[data-action='cancel']");
    progress.box.dataset.state = state;
    if (state === "running") {
      progress.running = true;
      progress.bar.value = value;
      progress.text.textContent = Math.round(value * 100) + "%";
      return;
    }
    progress.running = false;
    if (button) button.textContent = "Close";
    if (state === "done") {
      progress.bar.value = 1;
      progress.text.textContent = "Exported " + (name || reported);
    } else if (state === "cancelled") {
      progress.close();
    } else if (state === "failed") {
      progress.bar.value = 0;
      progress.text.textContent = String(m.error || "The export failed.");
      progress.text.classList.add("error");
    }
  }

  Hub.on("mixdown", onMixdown);
  Hub.on("mixdownFolder", (m) => {
    const path = m && typeof m.path === "string" ? m.path : "";
    if (path && dialog) dialog.folder.value = path;
  });

  Hub.command("exportMixdown", () => open(false));
  Hub.command("exportStems", () => open(true));

  // The File menu gains the exports once every view has made its menus.
  Hub.on("ready", () => Hub.extendMenu("file", () => [
    { label: "Export Mixdown…", command: "exportMixdown" }, { label: "Export Stems…", command: "exportStems" },
  ], "closeSong"));

  Hub.mixdown = { open: () => open(false), openStems: () => open(true) };
})();
