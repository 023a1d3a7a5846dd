// Tempo and time signature in the transport bar: typed, stepped with the
// buttons, the arrow keys or the wheel, and sent as "transport".
(function () {
  "use strict";
  const { el } = Hub;
  const ui = {};
  let shown = { bpm: 120, numerator: 4, denominator: 4 };

  const minBpm = 20, maxBpm = 250;
  const denominators = [1, 2, 4, 8, 16, 32];

  function roundBpm(v) { return Math.round(v * 1000) / 1000; }
  function clampBpm(v) { return Math.min(maxBpm, Math.max(minBpm, v)); }

  function setBpm(bpm) {
    const value = Number(bpm);
    if (!Number.isFinite(value)) { ui.bpm.value = formatBpm(shown.bpm); return; }
    const next = roundBpm(clampBpm(value));
    shown.bpm = next;
    ui.bpm.value = formatBpm(next);
    Hub.send("transport", { bpm: next });
  }

  function step(amount) { setBpm(Math.round((shown.bpm + amount) * 100) / 100); }

  function formatBpm(v) {
    const n = Number(v);
    return Number.isInteger(n) ? String(n) : n.toFixed(2).replace(/0+$/, "").replace(/\.$/, "");
  }

  Hub.command("tempoUp", () => step(1));
  Hub.command("tempoDown", () => step(-1));

  function build(area) {
    ui.down = el("button", { class: "tempo-step", id: "tempo-down", "aria-label": "Slower", text: "−" });
    ui.bpm = el("input", { id: "tempo-bpm", class: "tempo-bpm", type: "text", inputmode: "decimal", "aria-label": "Tempo", value: "120" });
    ui.up = el("button", { class: "tempo-step", id: "tempo-up", "aria-label": "Faster", text: "+" });
    ui.numerator = el("input", { id: "signature-numerator", type: "number", min: 1, max: 32, value: 4, "aria-label": "Beats per bar" });
    ui.denominator = el("select", { id: "signature-denominator", "aria-label": "Beat" },
      denominators.map((d) => el("option", { value: String(d), text: String(d) })));
    ui.denominator.value = "4";
    area.append(ui.down, ui.bpm, ui.up, el("span", { class: "bpm-label", text: "bpm" }),
      el("span", { class: "signature" }, ui.numerator, el("span", { text: "/" }), ui.denominator));

    ui.down.addEventListener("click", (e) => step(e.shiftKey ? -0.1 : -1));
    ui.up.addEventListener("click", (e) => step(e.shiftKey ? 0.1 : 1));
    ui.bpm.addEventListener("keydown", (e) => {
      if (e.key === "Enter") { setBpm(ui.bpm.value.replace(",", ".")); ui.bpm.blur(); }
      else if (e.key === "Escape") { ui.bpm.value = formatBpm(shown.bpm); ui.bpm.blur(); }
      else if (e.key === "ArrowUp") { e.preventDefault(); step(e.shiftKey ? 0.1 : 1); }
      else if (e.key === "ArrowDown") { e.preventDefault(); step(e.shiftKey ? -0.1 : -1); }
    });
    ui.bpm.addEventListener("change", () => setBpm(ui.bpm.value.replace(",", ".")));
    ui.bpm.addEventListener("wheel", (e) => { e.preventDefault(); step(e.deltaY < 0 ? 1 : -1); }, { passive: false });
    const sendSignature = () => {
      const numerator = Math.min(32, Math.max(1, Math.round(Number(ui.numerator.value) || shown.numerator)));
      ui.numerator.value = String(numerator);
      const denominator = Number(ui.denominator.value);
      shown.numerator = numerator;
      shown.denominator = denominator;
      Hub.send("transport", { numerator, denominator });
    };
    ui.numerator.addEventListener("change", sendSignature);
    ui.denominator.addEventListener("change", sendSignature);
  }

  Hub.on("transportBar", ({ tempoArea }) => build(tempoArea));

  Hub.on("status", (status) => {
    const t = status && status.transport;
    if (!t || !ui.bpm) return;
    if (Number.isFinite(Number(t.bpm))) {
      shown.bpm = Number(t.bpm);
      if (document.activeElement !== ui.bpm) ui.bpm.value = formatBpm(roundBpm(shown.bpm));
    }
    if (Number.isFinite(Number(t.numerator)) && document.activeElement !== ui.numerator) {
      shown.numerator = Number(t.numerator);
      ui.numerator.value = String(shown.numerator);
    }
    if (denominators.includes(Number(t.denominator)) && document.activeElement !== ui.denominator) {
      shown.denominator = Number(t.denominator);
      ui.denominator.value = String(shown.denominator);
    }
  });
})();
