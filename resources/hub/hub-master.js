// The Mastering Assistant window: the user picks a loudness and a character,
// the program renders the song and listens to it ("mastering" reports the
// two stages), then puts its master on Main; the window shows what it did
// and lets the user compare the master with the unmastered song.
(function () {
  "use strict";
  const { el } = Hub;

  const loudnesses = [
    { value: "dynamic", label: "Dynamic", about: "Room to breathe: for acoustic music and albums." },
    { value: "streaming", label: "Streaming", about: "What the streaming services play at." },
    { value: "loud", label: "Loud", about: "Up front: for clubs and radio." },
  ];
  const characters = [
    { value: "clean", label: "Clean", about: "Keeps the mix's own colour." },
    { value: "warm", label: "Warm", about: "A little fuller low end, softer top." },
    { value: "bright", label: "Bright", about: "More air and presence." },
  ];
  const bands = ["Low", "Low mid", "Mid", "Presence", "Air"];

  let win = null;          // the open window's parts
  let last = { state: "idle", progress: 0, error: "", insertId: 0 };

  function number(v, digits) {
    const n = Number(v);
    if (!Number.isFinite(n)) return "–";
    return (n > 0 && digits === "signed" ? "+" : "") + n.toFixed(1);
  }

  function choiceGroup(name, label, options, value) {
    const group = el("div", { class: "master-choices", role: "radiogroup", "aria-label": label });
    for (const o of options) {
      const radio = el("input", { type: "radio", name: "master-" + name, value: o.value, checked: o.value === value });
      group.append(el("label", { class: "master-choice" }, radio,
        el("span", { class: "master-choice-name", text: o.label }), el("span", { class: "master-choice-about", text: o.about })));
    }
    return group;
  }

  function chosen(group) {
    const on = group.querySelector("input:checked");
    return on ? on.value : "";
  }

  function open() {
    if (win) { draw(); return; }
    const kept = Hub.view.mastering && typeof Hub.view.mastering === "object" ? Hub.view.mastering : {};
    const result = last.result && typeof last.result === "object" ? last.result : {};
    const loudness = loudnesses.some((l) => l.value === kept.loudness) ? kept.loudness : (result.loudness || "streaming");
    const character = characters.some((c) => c.value === kept.character) ? kept.character : (result.character || "clean");
    const loudnessGroup = choiceGroup("loudness", "Loudness", loudnesses, loudness);
    const characterGroup = choiceGroup("character", "Character", characters, character);
    const bar = el("progress", { max: "1", value: "0", "aria-label": "Progress" });
    const status = el("div", { class: "master-status", role: "status" });
    const resultBox = el("div", { class: "master-result" });
    const original = el("input", { type: "checkbox", name: "original" });
    const sameLoudness = el("input", { type: "checkbox", name: "sameLoudness" });
    const listen = el("div", { class: "master-listen" },
      el("label", { class: "field check" }, original, "Hear the unmastered song"),
      el("label", { class: "field check" }, sameLoudness, "At the same loudness"));
    const sendListen = () => Hub.send("masteringListen", { original: original.checked, sameLoudness: sameLoudness.checked });
    original.addEventListener("change", sendListen);
    sameLoudness.addEventListener("change", sendListen);

    const master = () => {
      const payload = { loudness: chosen(loudnessGroup) || "streaming", character: chosen(characterGroup) || "clean" };
      Hub.view.mastering = payload;
      Hub.saveView();
      Hub.send("masterSong", payload);
      return false;
    };
    const cancel = () => {
      if (busy()) { Hub.send("cancelMastering"); return false; }
      return true;
    };

    const shown = Hub.dialog({
      name: "mastering",
      title: "Mastering Assistant",
      content: [
        el("h3", { text: "Loudness" }), loudnessGroup,
        el("h3", { text: "Character" }), characterGroup,
        bar, status, resultBox, listen,
      ],
      buttons: [
        { label: "Close", action: "cancel", run: cancel },
        { label: "Master the Song", action: "master", primary: true, run: master },
      ],
      onClose: () => { if (win && win.box === shown.element) win = null; },
    });
    win = { box: shown.element, close: shown.close, bar, status, resultBox, listen, original, sameLoudness,
      loudnessGroup, characterGroup };
    draw();
    Hub.send("masteringState");
  }

  function busy() { return last.state === "rendering" || last.state === "analysing"; }

  function resultTable(r) {
    const row = (label, before, after) => el("tr", {}, el("th", { text: label }), el("td", { text: before }), el("td", { text: after }));
    const table = el("table", { class: "master-numbers" },
      el("tr", {}, el("th", {}), el("th", { text: "Before" }), el("th", { text: "After" })),
      row("Loudness (LUFS)", number(r.beforeLufs), number(r.afterLufs)),
      row("True peak (dBTP)", number(r.beforePeak), number(r.afterPeak)));
    const eq = Array.isArray(r.eq) ? r.eq : [];
    const eqRow = el("div", { class: "master-eq" }, bands.map((b, i) =>
      el("div", { class: "master-band" }, el("span", { class: "master-band-name", text: b }), el("span", { text: number(eq[i], "signed") + " dB" }))));
    const loudness = loudnesses.find((l) => l.value === r.loudness);
    const character = characters.find((c) => c.value === r.character);
    const summary = el("div", { class: "master-summary", text:
      `${loudness ? loudness.label : "Streaming"}, ${character ? character.label.toLowerCase() : "clean"}: aimed at ${number(r.target)} LUFS, peaks under ${number(r.ceiling)} dBTP.` });
    const dynamics = el("div", { class: "master-dynamics", text:
      `Glue compression ${number(r.compression)} dB, limiting ${number(r.limiting)} dB.` });
    return [summary, table, eqRow, dynamics];
  }

  function draw() {
    if (!win) return;
    const state = String(last.state || "idle");
    const p = Number.isFinite(Number(last.progress)) ? Math.min(1, Math.max(0, Number(last.progress))) : 0;
    win.box.dataset.state = state;
    const working = busy();
    // Rendering is the first half of the way, listening the second.
    const whole = state === "rendering" ? p / 2 : state === "analysing" ? 0.5 + p / 2 : state === "done" ? 1 : 0;
    win.bar.value = whole;
    win.bar.hidden = !working && state !== "done";
    win.status.classList.toggle("error", state === "failed");
    win.status.textContent =
      state === "rendering" ? `Playing the song through… ${Math.round(whole * 100)}%` :
      state === "analysing" ? `Listening… ${Math.round(whole * 100)}%` :
      state === "done" ? "The master is on Main: compare it with the unmastered song below." :
      state === "cancelled" ? "Stopped." :
      state === "failed" ? String(last.error || "The mastering failed.") : "";
    for (const input of win.box.querySelectorAll(".master-choices input")) input.disabled = working;
    const masterButton = win.box.querySelector("button[data-action='master']");
    if (masterButton) masterButton.disabled = working;
    const close = win.box.querySelector("button[data-action='cancel']");
    if (close) close.textContent = working ? "Cancel" : "Close";

    const hasInsert = Number(last.insertId) > 0;
    const r = hasInsert && last.result && typeof last.result === "object" ? last.result : null;
    win.resultBox.replaceChildren(...(r ? resultTable(r) : []));
    win.listen.hidden = !hasInsert;
    win.original.checked = !!last.original;
    win.sameLoudness.checked = !!last.sameLoudness;
  }

  Hub.on("mastering", (m) => {
    if (!m || typeof m !== "object") return;
    last = m;
    if (win) draw();
    else if (m.state === "done") Hub.toast("The Mastering Assistant put its master on Main.");
    else if (m.state === "failed") Hub.toast(String(m.error || "The mastering failed."), "notice");
  });
  Hub.on("masteringOpen", () => open());

  Hub.command("masteringAssistant", open);
  Hub.on("ready", () => Hub.extendMenu("file", () => [{ label: "Mastering Assistant…", command: "masteringAssistant" }], "closeSong"));

  Hub.mastering = { open };
})();
