// The transport bar: play, stop, record, loop and metronome, the song
// position and Main's meter. The bar shows what "status" reports; its buttons
// send "transport".
(function () {
  "use strict";
  const { el } = Hub;
  const ui = {};
  let transport = {};
  const meter = { left: 0, right: 0, holdLeft: 0, holdRight: 0, last: 0 };

  function send(payload) { Hub.send("transport", payload); }

  Hub.command("play", () => send({ action: "toggle" }));
  Hub.command("stop", () => send({ action: "stop" }));
  Hub.command("record", () => send({ action: "record" }));
  Hub.command("toStart", () => send({ action: "start" }));
  Hub.command("loop", () => send({ loop: !transport.loop }));
  Hub.command("metronome", () => send({ metronome: !transport.metronome }));
  for (const option of ["precount", "preroll", "postroll", "autopunch"]) {
    Hub.command("recordOption." + option, () => {
      const options = transport.recordOptions || {};
      send({ recordOptions: { [option]: !options[option] } });
    });
  }

  Hub.menu("transport", "Transport", () => {
    const options = transport.recordOptions || {};
    return [
      { label: transport.playing ? "Stop" : "Play", command: "play" },
      { label: "Stop", command: "stop" },
      { label: transport.recording ? "Stop Recording" : "Record", command: "record" },
      { label: "Go to Start", command: "toStart" },
      "-",
      { label: "Loop", command: "loop", checked: !!transport.loop },
      { label: "Metronome", command: "metronome", checked: !!transport.metronome },
      "-",
      { label: "Count-in", command: "recordOption.precount", checked: !!options.precount },
      { label: "Pre-roll", command: "recordOption.preroll", checked: !!options.preroll },
      { label: "Post-roll", command: "recordOption.postroll", checked: !!options.postroll },
      { label: "Auto-punch", command: "recordOption.autopunch", checked: !!options.autopunch },
    ];
  });

  // Bars, beats and sixteenths of a position under one time signature.
  function barsAndBeats(ppq, numerator, denominator) {
    const num = Math.max(1, Math.round(Number(numerator) || 4));
    const den = Math.max(1, Math.round(Number(denominator) || 4));
    const q = Math.max(0, Number(ppq) || 0) + 1e-9;
    const barLength = num * 4 / den;
    const bar = Math.floor(q / barLength);
    const inBar = q - bar * barLength;
    const beatLength = 4 / den;
    const beat = Math.min(Math.floor(inBar / beatLength), num - 1);
    const sixteenths = Math.max(1, Math.floor(16 / den));
    const sixteenthLength = beatLength / sixteenths;
    const sixteenth = Math.min(Math.floor((inBar - beat * beatLength) / sixteenthLength), sixteenths - 1);
    return `${bar + 1}.${beat + 1}.${sixteenth + 1}`;
  }

  // The song channel's time signatures as bar ranges: each change's first
  // bar, its position in quarter notes and its signature, in bar order.
  // Empty until "songChannel" comes; the status's signature counts then.
  let signatures = [];

  function signatureTable(map) {
    const list = map && Array.isArray(map.signatures) ? map.signatures : [];
    const changes = [];
    for (const entry of list) {
      if (!Array.isArray(entry) || entry.length < 3) continue;
      const bar = Math.round(Number(entry[0]));
      const numerator = Math.round(Number(entry[1]));
      const denominator = Math.round(Number(entry[2]));
      if (!(bar >= 0) || !(numerator >= 1) || !(denominator >= 1) || !Number.isFinite(bar + numerator + denominator)) continue;
      changes.push({ bar, numerator, denominator });
    }
    changes.sort((a, b) => a.bar - b.bar);
    const table = [];
    for (const change of changes) {
      const last = table[table.length - 1];
      if (last && last.bar === change.bar) { table[table.length - 1] = Object.assign(change, { ppq: last.ppq }); continue; }
      if (!last && change.bar > 0) table.push({ bar: 0, numerator: 4, denominator: 4, ppq: 0 });
      const before = table[table.length - 1];
      change.ppq = before ? before.ppq + (change.bar - before.bar) * before.numerator * 4 / before.denominator : 0;
      table.push(change);
    }
    return table;
  }

  // Bars, beats and sixteenths of a position counted across the song's
  // signature changes ("bar.beat.sixteenth", from 1).
  function positionText(ppq) {
    if (!signatures.length) return barsAndBeats(ppq, transport.numerator, transport.denominator);
    const q = Math.max(0, Number(ppq) || 0);
    let i = 0;
    while (i + 1 < signatures.length && signatures[i + 1].ppq <= q + 1e-9) ++i;
    const change = signatures[i];
    const barLength = change.numerator * 4 / change.denominator;
    const bars = Math.floor((q - change.ppq) / barLength + 1e-9);
    const inBar = barsAndBeats(q - change.ppq - bars * barLength, change.numerator, change.denominator);
    return `${change.bar + bars + 1}${inBar.slice(inBar.indexOf("."))}`;
  }

  Hub.on("songChannel", (state) => {
    signatures = signatureTable(state && state.map);
    if (ui.position && Hub.state.status) ui.position.textContent = positionText(transport.ppq);
  });

  function clockText(seconds) {
    const s = Math.max(0, Number(seconds) || 0);
    const minutes = Math.floor(s / 60);
    const rest = s - minutes * 60;
    return `${minutes}:${rest.toFixed(3).padStart(6, "0")}`;
  }

  function button(name, label, command, title) {
    const b = el("button", { class: "transport-button " + name, "aria-label": label, title, dataset: { command } }, el("span", { class: "icon " + name }));
    b.addEventListener("click", () => Hub.run(command));
    return b;
  }

  function build() {
    const bar = document.getElementById("transport-bar");
    if (!bar) return;
    ui.toStart = button("to-start", "Go to start", "toStart", "Go to start");
    ui.play = button("play", "Play", "play", "Play or stop");
    ui.stop = button("stop", "Stop", "stop", "Stop");
    ui.record = button("record", "Record", "record", "Record");
    ui.loop = button("loop", "Loop", "loop", "Loop");
    ui.metronome = button("metronome", "Metronome", "metronome", "Metronome");
    ui.position = el("span", { class: "position", id: "transport-position", text: "1.1.1" });
    ui.clock = el("span", { class: "clock", id: "transport-clock", text: "0:00.000" });
    ui.count = el("span", { class: "count-in", id: "transport-count", hidden: true });
    ui.tempo = el("span", { id: "tempo-area", class: "tempo-area" });
    ui.cpu = el("span", { class: "cpu", id: "transport-cpu", text: "" });
    ui.device = el("span", { class: "device", id: "transport-device", text: "" });
    ui.meter = el("canvas", { id: "main-meter", class: "meter", width: 120, height: 14 });
    bar.append(ui.toStart, ui.play, ui.stop, ui.record, ui.loop, ui.metronome,
      el("span", { class: "display" }, ui.position, ui.clock, ui.count), ui.tempo, ui.meter, ui.cpu, ui.device);
    Hub.emit("transportBar", { tempoArea: ui.tempo });
  }

  function drawMeter() {
    const canvas = ui.meter;
    if (!canvas) return;
    const g = canvas.getContext("2d");
    const w = canvas.width, h = canvas.height;
    g.clearRect(0, 0, w, h);
    g.fillStyle = "#111214";
    g.fillRect(0, 0, w, h);
    const half = Math.floor(h / 2);
    const level = (peak) => (peak > 0 ? Math.max(0, Math.min(1, (20 * Math.log10(peak) + 60) / 66)) : 0);
    const rows = [[meter.left, meter.holdLeft, 0], [meter.right, meter.holdRight, half]];
    for (const [value, hold, y] of rows) {
      const x = Math.round(level(value) * w);
      g.fillStyle = value >= 1 ? "#d0483e" : "#25984d";
      g.fillRect(0, y + 1, x, half - 2);
      const hx = Math.round(level(hold) * w);
      if (hx > 0) { g.fillStyle = hold >= 1 ? "#d0483e" : "#d6d7d9"; g.fillRect(hx - 1, y + 1, 2, half - 2); }
    }
    canvas.dataset.left = meter.left.toFixed(4);
    canvas.dataset.right = meter.right.toFixed(4);
  }

  // Peaks come as "since the last status"; the meter falls back gently.
  function takePeaks(left, right) {
    const now = performance.now();
    const fall = meter.last ? Math.pow(0.5, (now - meter.last) / 300) : 0;
    meter.last = now;
    meter.left = Math.max(Number(left) || 0, meter.left * fall);
    meter.right = Math.max(Number(right) || 0, meter.right * fall);
    meter.holdLeft = Math.max(meter.left, meter.holdLeft * Math.pow(fall, 0.3));
    meter.holdRight = Math.max(meter.right, meter.holdRight * Math.pow(fall, 0.3));
  }

  Hub.on("status", (status) => {
    if (!status || !ui.play) return;
    transport = status.transport || {};
    ui.play.classList.toggle("on", !!transport.playing);
    ui.play.setAttribute("aria-pressed", String(!!transport.playing));
    ui.record.classList.toggle("on", !!transport.recording);
    ui.record.classList.toggle("capturing", !!transport.capturing);
    ui.record.setAttribute("aria-pressed", String(!!transport.recording));
    ui.loop.classList.toggle("on", !!transport.loop);
    ui.loop.setAttribute("aria-pressed", String(!!transport.loop));
    ui.metronome.classList.toggle("on", !!transport.metronome);
    ui.metronome.setAttribute("aria-pressed", String(!!transport.metronome));
    ui.position.textContent = positionText(transport.ppq);
    ui.clock.textContent = clockText(transport.seconds);
    ui.count.hidden = !transport.counting;
    ui.count.textContent = transport.counting ? String(transport.countBeats || "") : "";
    const cpu = Math.round(Math.max(0, Math.min(1, Number(status.cpu) || 0)) * 100);
    ui.cpu.textContent = `CPU ${cpu}%`;
    ui.device.textContent = status.deviceOpen ? String(status.deviceName || "") : "No audio device";
    ui.device.classList.toggle("missing", !status.deviceOpen);
    takePeaks(status.peakLeft, status.peakRight);
    drawMeter();
  });

  Hub.transport = { barsAndBeats, positionText, clockText, state: () => transport };
  Hub.on("ready", () => { build(); drawMeter(); });
})();
