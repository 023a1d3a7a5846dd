// Split into Stems: one audio clip split into vocals, drums, bass, guitar,
// piano and the rest on new tracks under its own. "stems" reports the model's
// one-time download, the split and its end.
(function () {
  "use strict";
  const { el } = Hub;

  const stemNames = [
    { value: "vocals", label: "Vocals" },
    { value: "drums", label: "Drums" },
    { value: "bass", label: "Bass" },
    { value: "other", label: "The rest" },
    { value: "guitar", label: "Guitar", six: true },
    { value: "piano", label: "Piano", six: true },
  ];

  let win = null;
  let last = { state: "idle", progress: 0, error: "", modelReady: false, sixReady: false, problem: "" };

  // The audio clips of the song's audio tracks, in track order.
  function audioClips() {
    const t = Hub.state.tracks || {};
    const list = [];
    for (const track of Array.isArray(t.tracks) ? t.tracks : []) {
      if (track.kind !== "audio") continue;
      (Array.isArray(track.clips) ? track.clips : []).forEach((clip, i) => {
        if (!clip || !clip.audioFile) return;
        const name = String(clip.name || clip.fileName || "Clip " + (i + 1));
        list.push({ trackId: Number(track.id), clipId: Number(clip.id), label: `${track.name || "Track"}: ${name}` });
      });
    }
    return list;
  }

  // The clip to offer first: the one asked for, else the first on the current track.
  function firstChoice(clips, wanted) {
    if (wanted && clips.some((c) => c.trackId === wanted.trackId && c.clipId === wanted.clipId)) return wanted;
    const track = Hub.selection && Hub.selection.current ? Hub.selection.current() : null;
    const current = track ? Number(track.id) : NaN;
    return clips.find((c) => c.trackId === current) || clips[0] || null;
  }

  function open(wanted) {
    if (win) win.close();
    const clips = audioClips();
    const first = firstChoice(clips, wanted && typeof wanted === "object" ? { trackId: Number(wanted.trackId), clipId: Number(wanted.clipId) } : null);
    const clip = el("select", { name: "clip", "aria-label": "Clip" },
      clips.map((c) => el("option", { value: c.trackId + ":" + c.clipId, text: c.label })));
    if (first) clip.value = first.trackId + ":" + first.clipId;
    const kept = Array.isArray(Hub.view.stems) ? Hub.view.stems : ["vocals", "drums", "bass", "other"];
    const boxes = stemNames.map((s) => {
      const box = el("input", { type: "checkbox", name: "stem", value: s.value, checked: kept.includes(s.value) });
      return { box, stem: s, label: el("label", { class: "stem-choice" }, box, s.label) };
    });
    const muteOriginal = el("input", { type: "checkbox", name: "muteOriginal", checked: true });
    const note = el("div", { class: "stems-note" });
    const bar = el("progress", { max: "1", value: "0", "aria-label": "Progress" });
    const status = el("div", { class: "stems-status", role: "status" });

    const payload = () => {
      const [trackId, clipId] = String(clip.value || "").split(":").map(Number);
      return {
        trackId: Number.isFinite(trackId) ? trackId : 0,
        clipId: Number.isFinite(clipId) ? clipId : 0,
        stems: boxes.filter((b) => b.box.checked).map((b) => b.stem.value),
        muteOriginal: muteOriginal.checked,
      };
    };
    const split = () => {
      const p = payload();
      Hub.view.stems = p.stems.slice();
      Hub.saveView();
      Hub.send("splitStems", p);
      return false;
    };
    const close = () => {
      if (working()) { Hub.send("cancelStems"); return false; }
      return true;
    };
    const notePlease = () => {
      const p = payload();
      const six = p.stems.some((s) => s === "guitar" || s === "piano");
      const ready = six ? last.sixReady : last.modelReady;
      note.textContent = last.problem ? String(last.problem) :
        ready ? "" : `The first split downloads its model once (${six ? 110 : 98} MB).`;
    };
    for (const b of boxes) b.box.addEventListener("change", notePlease);

    const shown = Hub.dialog({
      name: "split-stems",
      title: "Split into Stems",
      content: [
        clips.length ? el("label", { class: "field" }, el("span", { text: "Clip" }), clip)
          : el("div", { class: "empty", text: "There's no audio clip in the song to split." }),
        el("div", { class: "stem-choices", role: "group", "aria-label": "Stems" }, boxes.map((b) => b.label)),
        el("label", { class: "field check" }, muteOriginal, "Mute the original track"),
        note, bar, status,
      ],
      buttons: [
        { label: "Close", action: "cancel", run: close },
        { label: "Split", action: "split", primary: true, run: split },
      ],
      onClose: () => { if (win && win.box === shown.element) win = null; },
    });
    win = { box: shown.element, close: shown.close, bar, status, boxes, clip, notePlease, hasClips: clips.length > 0 };
    draw();
    Hub.send("stemsState");
  }

  function working() { return last.state === "downloading" || last.state === "splitting"; }

  function draw() {
    if (!win) return;
    const state = String(last.state || "idle");
    const p = Number.isFinite(Number(last.progress)) ? Math.min(1, Math.max(0, Number(last.progress))) : 0;
    win.box.dataset.state = state;
    win.bar.hidden = !working();
    win.bar.value = p;
    win.status.classList.toggle("error", state === "failed");
    const count = Array.isArray(last.trackIds) ? last.trackIds.length : 0;
    win.status.textContent =
      state === "downloading" ? `Downloading the model… ${Math.round(p * 100)}%` :
      state === "splitting" ? `Splitting… ${Math.round(p * 100)}%` :
      state === "done" ? (count === 1 ? "One stem is on a new track." : `${count} stems are on new tracks.`) :
      state === "cancelled" ? "Stopped." :
      state === "failed" ? String(last.error || "The split failed.") : "";
    const busy = working();
    for (const b of win.boxes) b.box.disabled = busy;
    win.clip.disabled = busy;
    const split = win.box.querySelector("button[data-action='split']");
    if (split) split.disabled = busy || !win.hasClips;
    const close = win.box.querySelector("button[data-action='cancel']");
    if (close) close.textContent = busy ? "Cancel" : "Close";
    win.notePlease();
  }

  Hub.on("stems", (s) => {
    if (!s || typeof s !== "object") return;
    last = s;
    if (win) { draw(); return; }
    const count = Array.isArray(s.trackIds) ? s.trackIds.length : 0;
    if (s.state === "done") Hub.toast(count === 1 ? "One stem is on a new track." : `${count} stems are on new tracks.`);
    else if (s.state === "failed") Hub.toast(String(s.error || "The split failed."), "notice");
  });

  Hub.command("splitStems", () => open(null));
  Hub.on("ready", () => Hub.extendMenu("track", () => [{ label: "Split into Stems…", command: "splitStems" }]));

  Hub.stems = { open };
})();
