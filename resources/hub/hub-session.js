// The session players: a drummer, a bass player and a keys player, each added
// on a new track playing a typed chord progression in a style. The chords can
// be taken from a track: the notes an instrument track plays, or a recording
// on an audio track that the program listens to for its chords and tempo.
//
// Opening sends "sessionSetup" (the answer offers each player's instrument);
// choosing a track sends "sessionDetect" ("sessionChords" answers, with the
// listening's progress for a recording); "Add Players" sends
// "addSessionPlayers" and the window waits for "sessionPlayers".
(function () {
  "use strict";
  const { el } = Hub;

  const styles = [["pop", "Pop"], ["rock", "Rock"], ["ballad", "Ballad"], ["funk", "Funk"], ["house", "House"], ["hiphop", "Hip-hop"]];
  const roles = [["drums", "Drums"], ["bass", "Bass"], ["keys", "Keys"]];

  // The open window's parts and what it knows; null while closed.
  let open = null;

  function tracksToListen() {
    const list = (Hub.state.tracks && Hub.state.tracks.tracks) || [];
    return list.filter((t) => t && (t.kind === "instrument" || t.kind === "audio"));
  }

  function clampInt(value, lo, hi, fallback) {
    const n = Math.round(Number(value));
    return Number.isFinite(n) ? Math.min(hi, Math.max(lo, n)) : fallback;
  }

  function field(label, ...inputs) {
    return el("label", { class: "field" }, el("span", { text: label }), ...inputs);
  }

  function setMessage(text, kind) {
    if (!open) return;
    open.message.textContent = text || "";
    open.message.className = "session-message" + (kind ? " " + kind : "");
    open.message.hidden = !text;
  }

  // The instrument choices of one player: the library's best fit when there
  // is one, the built-in synth, or no instrument at all.
  function fillInstruments(role) {
    const select = open.instruments[role];
    const best = open.best && open.best[role];
    const options = [];
    if (best && typeof best === "object" && best.file) options.push(el("option", { value: "best", text: String(best.name || best.file) }));
    options.push(el("option", { value: "builtin", text: "Marnox (built in)" }));
    options.push(el("option", { value: "none", text: "No instrument" }));
    // The user's own choice stays; until there is one, the best fit.
    const before = select.dataset.chosen ? select.value : "";
    select.replaceChildren(...options);
    select.value = options.some((o) => o.value === before) ? before : options[0].value;
  }

  function fillTracks() {
    const select = open.track;
    const list = tracksToListen();
    const key = JSON.stringify(list.map((t) => [t.id, t.number, t.name, t.kind]));
    if (key === open.tracksKey) return;
    open.tracksKey = key;
    const before = select.value;
    select.replaceChildren(el("option", { value: "0", text: "Type the chords" }),
      ...list.map((t) => el("option", {
        value: String(t.id),
        text: `${t.number ? t.number + " " : ""}${String(t.name || "")}${t.kind === "audio" ? " (recording)" : ""}`,
      })));
    select.value = Array.from(select.options).some((o) => o.value === before) ? before : "0";
  }

  function setListening(on, progress) {
    open.listening = on;
    open.progressLine.hidden = !on;
    open.progress.value = Math.max(0, Math.min(1, Number(progress) || 0));
    open.addButton.disabled = on || open.waiting;
  }

  function detect() {
    const trackId = Number(open.track.value) || 0;
    open.heard = null;
    open.alignLine.hidden = true;
    setMessage("");
    if (open.listening) Hub.send("sessionCancelDetect", {});
    setListening(false, 0);
    if (!trackId) return;
    const tempo = Number(open.tempoHint.value);
    Hub.send("sessionDetect", { trackId, tempo: Number.isFinite(tempo) && tempo > 0 ? Math.min(400, tempo) : 0 });
  }

  function request() {
    const players = roles.map(([role]) => role).filter((role) => open.players[role].checked);
    const instruments = {};
    for (const role of players) {
      const choice = open.instruments[role].value;
      const best = open.best && open.best[role];
      if (choice === "none") instruments[role] = "none";
      else if (choice === "best" && best && best.file) instruments[role] = { file: String(best.file), id: String(best.id || "") };
    }
    const payload = {
      style: open.style.value,
      intensity: Math.max(0, Math.min(100, Number(open.intensity.value) || 0)) / 100,
      chords: open.chords.value.trim(),
      startBar: clampInt(open.startBar.value, 1, 9999, 1),
      times: clampInt(open.times.value, 1, 64, 1),
      players,
      instruments,
    };
    if (open.heard && open.heard.alignable && open.align.checked) payload.alignTrack = open.heard.trackId;
    return payload;
  }

  function add() {
    if (!open || open.waiting || open.listening) return;
    const payload = request();
    if (!payload.players.length) { setMessage("Choose at least one player.", "error"); return; }
    if (!payload.chords) { setMessage("Type the chords, such as C | Am | F | G.", "error"); open.chords.focus(); return; }
    open.startBar.value = String(payload.startBar);
    open.times.value = String(payload.times);
    open.waiting = true;
    open.addButton.disabled = true;
    setMessage("Adding the players…");
    Hub.send("addSessionPlayers", payload);
  }

  function close() {
    if (open) open.box.close();
  }

  function show() {
    if (open) { open.chords.focus(); return true; }
    const parts = { best: null, heard: null, listening: false, waiting: false, players: {}, instruments: {} };
    parts.style = el("select", { name: "style", "aria-label": "Style" }, styles.map(([v, l]) => el("option", { value: v, text: l })));
    parts.intensity = el("input", { type: "range", name: "intensity", min: 0, max: 100, step: 1, value: "50", "aria-label": "Intensity" });
    parts.chords = el("textarea", { name: "chords", rows: 3, spellcheck: "false", placeholder: "C | Am | F | G", "aria-label": "Chords" });
    parts.startBar = el("input", { type: "number", name: "startBar", min: 1, max: 9999, step: 1, value: "1" });
    parts.times = el("input", { type: "number", name: "times", min: 1, max: 64, step: 1, value: "1" });
    parts.track = el("select", { name: "fromTrack", "aria-label": "From track" });
    parts.tempoHint = el("input", { type: "number", name: "tempoHint", min: 0, max: 400, step: "any", value: "0", title: "The recording's tempo when you know it; 0 lets Velmor find it" });
    parts.progress = el("progress", { max: 1, value: 0 });
    const stop = el("button", { class: "session-stop", text: "Stop Listening" });
    parts.progressLine = el("div", { class: "session-listening", hidden: true }, el("span", { text: "Listening to the recording…" }), parts.progress, stop);
    parts.heardText = el("span", { class: "session-heard" });
    parts.align = el("input", { type: "checkbox", name: "align", checked: true });
    parts.alignLine = el("label", { class: "session-align", hidden: true }, parts.align, parts.heardText);
    parts.message = el("p", { class: "session-message", hidden: true, role: "status" });

    const playerRows = roles.map(([role, label]) => {
      parts.players[role] = el("input", { type: "checkbox", name: role, checked: true });
      parts.instruments[role] = el("select", { name: role + "Instrument", "aria-label": label + " instrument" });
      parts.instruments[role].addEventListener("change", (e) => { e.target.dataset.chosen = "true"; });
      return el("div", { class: "session-player", dataset: { role } },
        el("label", { class: "session-role" }, parts.players[role], el("span", { text: label })), parts.instruments[role]);
    });

    open = parts;
    parts.track.addEventListener("change", detect);
    parts.tempoHint.addEventListener("change", () => { if (Number(parts.track.value)) detect(); });
    stop.addEventListener("click", () => { Hub.send("sessionCancelDetect", {}); setListening(false, 0); parts.track.value = "0"; });
    parts.chords.addEventListener("keydown", (e) => { if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); add(); } });

    parts.box = Hub.dialog({
      name: "session-players",
      title: "Add Session Players",
      content: [
        el("div", { class: "session-players" }, playerRows),
        field("Style", parts.style),
        field("Intensity", parts.intensity),
        field("From track", parts.track, el("span", { class: "session-hint-label", text: "tempo" }), parts.tempoHint),
        parts.progressLine,
        parts.alignLine,
        field("Chords", parts.chords),
        el("div", { class: "field" }, el("span", { text: "Start at bar" }), parts.startBar, el("span", { text: "play it" }), parts.times, el("span", { text: "times" })),
        parts.message,
      ],
      buttons: [
        { label: "Cancel", action: "cancel" },
        { label: "Add Players", action: "add", primary: true, run: () => { add(); return false; } },
      ],
      onClose: () => {
        if (open === parts) {
          if (parts.listening) Hub.send("sessionCancelDetect", {});
          open = null;
        }
      },
    });
    parts.addButton = parts.box.element.querySelector("[data-action='add']");
    for (const [role] of roles) fillInstruments(role);
    fillTracks();
    parts.chords.focus();
    Hub.send("sessionSetup", {});
    return true;
  }

  Hub.on("sessionSetup", (setup) => {
    if (!open) return;
    open.best = setup && typeof setup.best === "object" && setup.best ? setup.best : null;
    for (const [role] of roles) fillInstruments(role);
  });

  Hub.on("sessionChords", (answer) => {
    if (!open || !answer || typeof answer !== "object") return;
    const trackId = Number(answer.trackId) || 0;
    if (!trackId || trackId !== (Number(open.track.value) || 0)) return;
    if (answer.audio && answer.listening) { setListening(true, answer.progress); return; }
    setListening(false, 1);
    if (answer.error) { setMessage(String(answer.error), "error"); return; }
    const chords = String(answer.chords || "");
    if (!chords) { setMessage("No chords were found on that track.", "error"); return; }
    open.chords.value = chords;
    open.startBar.value = String(clampInt(answer.startBar, 1, 9999, 1));
    setMessage("");
    if (answer.audio) {
      const tempo = Number(answer.tempo) || 0;
      const follows = !!answer.follows;
      open.heard = { trackId, alignable: !follows && tempo > 0, tempo };
      if (!follows && tempo > 0) {
        open.heardText.textContent = `The recording plays at ${tempo.toFixed(2)} BPM: set the song to its tempo and line the recording up with the bars`;
        open.align.checked = true;
        open.alignLine.hidden = false;
      } else {
        open.alignLine.hidden = true;
        setMessage(`The recording follows the song's beat${tempo > 0 ? ` (${tempo.toFixed(2)} BPM)` : ""}.`);
      }
    }
  });

  Hub.on("sessionPlayers", (result) => {
    if (!open || !open.waiting || !result || typeof result !== "object") return;
    open.waiting = false;
    open.addButton.disabled = open.listening;
    const notes = Array.isArray(result.notes) ? result.notes.map(String).filter(Boolean) : [];
    if (result.ok) {
      close();
      const count = Array.isArray(result.trackIds) ? result.trackIds.length : 0;
      Hub.toast([`Added ${count} session player track${count === 1 ? "" : "s"}.`].concat(notes).join("\n"));
      return;
    }
    setMessage([String(result.error || "The players couldn't be added.")].concat(notes).join("\n"), "error");
  });

  Hub.on("tracks", () => { if (open) fillTracks(); });

  Hub.command("sessionPlayers", show);
  Hub.session = { show, close, request: () => (open ? request() : null) };
})();
