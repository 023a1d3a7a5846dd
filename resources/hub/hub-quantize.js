// Quantize: the selected notes of the piano roll (all of them when none is
// selected) moved onto a grid, with strength and swing, as one edit; and
// Record Quantize, the same settings applied by the program to each MIDI
// take when recording ends ("recordQuantize").
(function () {
  "use strict";
  const { el } = Hub;

  const grids = [
    ["1 bar", 4], ["1/2", 2], ["1/4", 1], ["1/8", 0.5], ["1/16", 0.25], ["1/32", 0.125], ["1/64", 0.0625],
    ["1/4 triplet", 2 / 3], ["1/8 triplet", 1 / 3], ["1/16 triplet", 1 / 6],
  ];
  const shortest = 1 / 128;

  // The settings, kept with the song's view: strength and swing in percent.
  function settings() {
    const q = Hub.view.quantize && typeof Hub.view.quantize === "object" ? Hub.view.quantize : (Hub.view.quantize = {});
    const pct = (v, d) => (Number.isFinite(Number(v)) ? Math.min(100, Math.max(0, Math.round(Number(v)))) : d);
    q.grid = grids.some(([, g]) => Math.abs(g - Number(q.grid)) < 1e-9) ? Number(q.grid) : 0.25;
    q.strength = pct(q.strength, 100);
    q.swing = pct(q.swing, 0);
    q.starts = q.starts !== false;
    q.ends = q.ends === true;
    q.record = q.record === true;
    return q;
  }

  function sendRecordQuantize() {
    const q = settings();
    Hub.send("recordQuantize", {
      on: q.record, grid: q.grid, strength: q.strength / 100, swing: q.swing / 100, starts: q.starts, ends: q.ends,
    });
  }

  // The notes onto the grid: starts (not before the clip's start) and/or
  // ends, a note never shorter than 1/128 of a quarter note.
  function apply() {
    const editor = Hub.editor;
    if (!editor || !editor.clip()) { Hub.toast("Open a MIDI clip in the piano roll first."); return false; }
    const q = settings();
    const grid = q.grid, swing = q.swing / 100, strength = q.strength / 100;
    if (!q.starts && !q.ends) return false;
    return editor.changeNotes("Quantize", (note, at, clip) => {
      const g = q.starts ? Math.max(editor.quantized(at, grid, swing, strength), clip.start) : at;
      let e = q.ends ? editor.quantized(at + note.l, grid, swing, strength) : g + note.l;
      if (e <= g + shortest) e = g + Math.max(q.ends ? grid * strength : note.l, shortest);
      note.s = g - clip.start + clip.offset;
      note.l = e - g;
    });
  }

  let dialog = null;

  function open() {
    if (dialog) return;
    const q = settings();
    const grid = el("select", { name: "grid", "aria-label": "Grid" }, grids.map(([label, value]) => el("option", { value: String(value), text: label })));
    grid.value = String(grids.find(([, g]) => Math.abs(g - q.grid) < 1e-9)[1]);
    const slider = (name, label, value) => {
      const input = el("input", { type: "range", name, min: 0, max: 100, step: 1, value: String(value), "aria-label": label });
      const shown = el("span", { class: "quantize-value", text: value + "%" });
      input.addEventListener("input", () => { shown.textContent = input.value + "%"; });
      return [input, el("label", { class: "field" }, el("span", { text: label }), input, shown)];
    };
    const [strength, strengthRow] = slider("strength", "Strength", q.strength);
    const [swing, swingRow] = slider("swing", "Swing", q.swing);
    const starts = el("input", { type: "checkbox", name: "starts", checked: q.starts, "aria-label": "Note starts" });
    const ends = el("input", { type: "checkbox", name: "ends", checked: q.ends, "aria-label": "Note ends" });
    const record = el("input", { type: "checkbox", name: "record", checked: q.record, "aria-label": "Record Quantize" });

    const take = () => {
      const s = settings();
      s.grid = Number(grid.value);
      s.strength = Number(strength.value);
      s.swing = Number(swing.value);
      s.starts = starts.checked;
      s.ends = ends.checked;
      s.record = record.checked;
      return s;
    };
    // Record Quantize follows every change while it is on, and its switch.
    const recordChanged = (always) => {
      const wasOn = settings().record;
      take();
      Hub.saveView();
      if (always || wasOn || record.checked) sendRecordQuantize();
    };
    for (const input of [grid, strength, swing, starts, ends]) input.addEventListener("change", () => recordChanged(false));
    record.addEventListener("change", () => recordChanged(true));

    dialog = Hub.dialog({
      title: "Quantize",
      name: "quantize-dialog",
      content: [
        el("label", { class: "field" }, el("span", { text: "Grid" }), grid),
        strengthRow, swingRow,
        el("div", { class: "field" }, el("span", { text: "Move" }),
          el("label", { class: "check" }, starts, el("span", { text: "Note starts" })),
          el("label", { class: "check" }, ends, el("span", { text: "Note ends" }))),
        el("h3", { text: "While recording" }),
        el("label", { class: "check" }, record, el("span", { text: "Record Quantize: quantize each new MIDI take with these settings" })),
      ],
      buttons: [
        { label: "Close" },
        { label: "Quantize", primary: true, action: "quantize", run: () => { take(); Hub.saveView(); apply(); return false; } },
      ],
      onClose: () => { dialog = null; },
    });
  }

  Hub.command("quantize", open);
  Hub.command("quantizeAgain", apply);
  Hub.command("recordQuantize", () => {
    const q = settings();
    q.record = !q.record;
    Hub.saveView();
    sendRecordQuantize();
  });

  // A song whose view holds the settings brings Record Quantize with it.
  Hub.on("view", () => { if (Hub.view.quantize) sendRecordQuantize(); });

  Hub.quantize = { settings, apply, grids };
})();
