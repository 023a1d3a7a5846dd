// The choir of an audio track: the lead and choir levels, the ensemble's
// feel and up to 16 voices, sent whole as "choirSettings" on each change.
(function () {
  "use strict";
  const { el } = Hub;
  let open = null;

  const defaults = {
    leadFemale: false, lead: 0, choir: 0, spread: 0.8, timing: 0.5, pitch: 0.4,
    vibrato: 0.2, hall: 0.25, chordTrack: 0, voices: [],
  };
  const newVoice = { female: false, character: 0, mode: "scale", interval: 0, octave: 0, level: 0, pan: 0, mute: false, solo: false };
  const intervalRange = { scale: [-7, 7], chord: [-4, 4], semitones: [-24, 24] };
  const maxVoices = 16;

  function clone(v) { return JSON.parse(JSON.stringify(v)); }

  function slider(label, key, settings, min, max, step, commit, format) {
    const input = el("input", { type: "range", min, max, step, value: String(settings[key]), dataset: { key } });
    const text = el("span", { class: "value", text: format(settings[key]) });
    input.addEventListener("input", () => { settings[key] = Number(input.value); text.textContent = format(settings[key]); });
    input.addEventListener("change", commit);
    return el("label", { class: "field" }, el("span", { text: label }), input, text);
  }

  const db = (v) => Hub.tracks.dbText(v) + " dB";
  const percent = (v) => Math.round(Number(v) * 100) + "%";

  function voiceRow(voice, index, settings, commit, redraw) {
    const female = el("input", { type: "checkbox", checked: !!voice.female, "aria-label": "Female" });
    female.addEventListener("change", () => { voice.female = female.checked; commit(); });
    const mode = el("select", { "aria-label": "Interval kind" },
      [["scale", "Scale steps"], ["chord", "Chord tones"], ["semitones", "Semitones"]].map(([v, l]) => el("option", { value: v, text: l })));
    mode.value = voice.mode in intervalRange ? voice.mode : "scale";
    const [lo, hi] = intervalRange[mode.value];
    const interval = el("input", { type: "number", min: lo, max: hi, value: String(voice.interval), "aria-label": "Interval" });
    mode.addEventListener("change", () => {
      voice.mode = mode.value;
      const [a, b] = intervalRange[voice.mode];
      voice.interval = Math.min(b, Math.max(a, voice.interval));
      commit(); redraw();
    });
    interval.addEventListener("change", () => {
      const [a, b] = intervalRange[voice.mode] || intervalRange.scale;
      voice.interval = Math.min(b, Math.max(a, Math.round(Number(interval.value) || 0)));
      interval.value = String(voice.interval);
      commit();
    });
    const octave = el("input", { type: "number", min: -2, max: 2, value: String(voice.octave), "aria-label": "Octave" });
    octave.addEventListener("change", () => { voice.octave = Math.min(2, Math.max(-2, Math.round(Number(octave.value) || 0))); octave.value = String(voice.octave); commit(); });
    const level = el("input", { type: "range", min: -36, max: 6, step: 0.5, value: String(voice.level), "aria-label": "Level" });
    level.addEventListener("change", () => { voice.level = Number(level.value); commit(); });
    const pan = el("input", { type: "range", min: -1, max: 1, step: 0.01, value: String(voice.pan), "aria-label": "Pan" });
    pan.addEventListener("change", () => { voice.pan = Number(pan.value); commit(); });
    const mute = el("button", { class: "track-toggle" + (voice.mute ? " on" : ""), text: "M", "aria-pressed": String(!!voice.mute) });
    mute.addEventListener("click", () => { voice.mute = !voice.mute; commit(); redraw(); });
    const solo = el("button", { class: "track-toggle" + (voice.solo ? " on" : ""), text: "S", "aria-pressed": String(!!voice.solo) });
    solo.addEventListener("click", () => { voice.solo = !voice.solo; commit(); redraw(); });
    const remove = el("button", { class: "remove-voice", text: "×", "aria-label": "Remove the voice" });
    remove.addEventListener("click", () => { settings.voices.splice(index, 1); commit(); redraw(); });
    return el("div", { class: "voice", dataset: { index: String(index) } },
      el("span", { class: "voice-number", text: String(index + 1) }),
      el("label", {}, female, "Female"), mode, interval, el("span", { text: "oct" }), octave, level, pan, mute, solo, remove);
  }

  function openChoir(id) {
    const track = Hub.channel(id);
    if (!track) return;
    if (open) open.close();
    const settings = Object.assign(clone(defaults), clone(track.choir || {}));
    if (!Array.isArray(settings.voices)) settings.voices = [];
    settings.voices = settings.voices.slice(0, maxVoices).map((v) => Object.assign(clone(newVoice), v));
    const commit = () => Hub.send("choirSettings", { id: track.id, settings: clone(settings) });
    const body = el("div", { class: "choir-body" });

    const redraw = () => {
      const leadFemale = el("input", { type: "checkbox", checked: !!settings.leadFemale });
      leadFemale.addEventListener("change", () => { settings.leadFemale = leadFemale.checked; commit(); });
      const t = Hub.state.tracks || {};
      const chord = el("select", { "aria-label": "Chord track" },
        el("option", { value: "0", text: "None" }),
        (t.tracks || []).filter((c) => c.id !== track.id).map((c) => el("option", { value: String(c.id), text: String(c.name || "") })));
      chord.value = String(settings.chordTrack || 0);
      chord.addEventListener("change", () => { settings.chordTrack = Number(chord.value); commit(); });
      const addVoice = el("button", { class: "add-voice", text: "+ Voice", disabled: settings.voices.length >= maxVoices });
      addVoice.addEventListener("click", () => { if (settings.voices.length < maxVoices) { settings.voices.push(clone(newVoice)); commit(); redraw(); } });
      body.replaceChildren(
        el("label", { class: "field" }, el("span", { text: "Female lead" }), leadFemale),
        slider("Lead", "lead", settings, -60, 6, 0.5, commit, db),
        slider("Choir", "choir", settings, -36, 12, 0.5, commit, db),
        slider("Spread", "spread", settings, 0, 1, 0.01, commit, percent),
        slider("Timing", "timing", settings, 0, 1, 0.01, commit, percent),
        slider("Pitch", "pitch", settings, 0, 1, 0.01, commit, percent),
        slider("Vibrato", "vibrato", settings, 0, 1, 0.01, commit, percent),
        slider("Hall", "hall", settings, 0, 1, 0.01, commit, percent),
        el("label", { class: "field" }, el("span", { text: "Chords from" }), chord),
        el("div", { class: "voices" }, settings.voices.map((v, i) => voiceRow(v, i, settings, commit, redraw))),
        addVoice);
    };
    redraw();
    open = Hub.dialog({
      name: "choir",
      title: "Choir of " + String(track.name || ""),
      content: [body],
      buttons: [{ label: "Close", action: "close", primary: true }],
      onClose: () => { open = null; },
    });
  }

  Hub.choir = { open: openChoir };
})();
