// The page tests' rig: the real hub page in headless Chromium, served by a
// stand-in for the program's side that records the page's events and plays
// the state events a test scripts.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import readline from "node:readline";

const require = createRequire(process.env.NODE_PATH + "/");
const { chromium } = require("playwright-core");

export class PageHost {
  static async start() {
    const host = new PageHost();
    host.process = spawn(process.env.VELMOR_PAGE_HOST, [], { stdio: ["pipe", "pipe", "inherit"] });
    host.events = [];
    host.waiters = [];
    const reader = readline.createInterface({ input: host.process.stdout });
    host.root = await new Promise((resolve, reject) => {
      host.process.once("exit", (code) => reject(new Error("the page host ended with " + code)));
      reader.once("line", resolve);
    });
    reader.on("line", (line) => host.take(line));
    host.browser = await chromium.launch({
      executablePath: process.env.VELMOR_CHROMIUM || "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu"],
    });
    return host;
  }

  take(line) {
    const match = /^event (\S+) (.*)$/.exec(line);
    if (!match) return;
    const event = { id: match[1], payload: JSON.parse(match[2]) };
    this.events.push(event);
    for (const w of this.waiters.splice(0)) {
      if (w.predicate(event)) w.resolve(event); else this.waiters.push(w);
    }
  }

  // Waits for a page event (by id, and a test of its payload) that arrived
  // after `since` (an index into the events), with a generous deadline.
  waitFor(id, test = () => true, since = 0, ms = 60000) {
    const predicate = (e) => e.id === id && test(e.payload);
    const found = this.events.slice(since).find(predicate);
    if (found) return Promise.resolve(found.payload);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no "${id}" from the page; it sent: ` +
        this.events.slice(since).map((e) => e.id).join(", "))), ms);
      this.waiters.push({ predicate, resolve: (e) => { clearTimeout(timer); resolve(e.payload); } });
    });
  }

  mark() { return this.events.length; }

  of(id, since = 0) { return this.events.slice(since).filter((e) => e.id === id).map((e) => e.payload); }

  emit(id, payload) { this.process.stdin.write(`emit ${id} ${JSON.stringify(payload)}\n`); }

  // Sends a state event the page keeps in Hub.state ("tracks", "song",
  // "status", "settings") and waits until the page has taken it in: its
  // listeners all run at once, so every view has seen it too.
  async emitState(page, id, payload) {
    this.stateMark = (this.stateMark || 0) + 1;
    this.emit(id, Object.assign({}, payload, { testMark: this.stateMark }));
    await page.waitForFunction(([key, mark]) => Hub.state[key]?.testMark === mark, [id, this.stateMark]);
  }

  async open({ settings = defaultSettings(), song = untitledSong(), tracks = twoTracks(), status = idleStatus() } = {}) {
    const page = await this.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    const since = this.mark();
    await page.goto(this.root);
    await this.waitFor("uiReady", () => true, since);
    if (settings) this.emit("settings", settings);
    if (song) this.emit("song", song);
    if (tracks) this.emit("tracks", tracks);
    if (status) this.emit("status", status);
    if (tracks) await page.waitForFunction(() => Hub.state.tracks !== null);
    if (status) await page.waitForFunction(() => Hub.state.status !== null);
    page.errors = errors;
    return page;
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.process) this.process.stdin.end();
  }
}

export function defaultSettings(overrides = {}) {
  return Object.assign({
    appearance: { luminance: 0, contrast: 50, accent: "green" },
    keymap: "duskStage",
    trackOptions: { showTrackNumbers: true, colorizeTracks: false },
  }, overrides);
}

export function untitledSong(overrides = {}) {
  return Object.assign({
    name: "Untitled", path: "", mixdownFolder: "/home/u/Documents/Velmor/Mixdown", changed: false,
    welcome: false, busy: "", folder: "/home/u/Documents/Velmor/Songs", user: "ana",
    recent: [], undo: "", redo: "",
  }, overrides);
}

export function channel(id, number, name, kind, overrides = {}) {
  return Object.assign({
    id, number, name, colour: "#3A7BD5", volume: 0, pan: 0, mute: false, solo: false, polarity: false,
    monitor: false, recordArm: false, kind, input: -1, output: 0, frozen: false, bus: 0, sends: [],
    height: 60, midiInputs: [], autoMode: "off", automation: [], clips: [], loading: "", message: "",
    instrument: null, inserts: [],
  }, overrides);
}

export function twoTracks(overrides = {}) {
  return Object.assign({
    selected: 1,
    tracks: [
      channel(1, 1, "Piano", "instrument", { instrument: { name: "Marnox", bypass: false } }),
      channel(2, 2, "Vocal", "audio", { mono: true, sources: [] }),
    ],
    fxChannels: [channel(3, 0, "Reverb", "fx")],
    busChannels: [],
    sidechainTargets: [],
    inputs: [{ name: "Mic", left: 0, right: -1, also: false }],
    inputChannels: ["In 1", "In 2"],
    outputs: [],
    outputChannels: ["Out 1", "Out 2", "Out 3", "Out 4"],
    audition: -1,
    ioDefaults: { inputs: [], outputs: [], audition: -1 },
    recordBits: 24,
    master: { volume: 0, mute: false, inserts: [], loading: "", message: "" },
    boardMixing: false,
    masteringOn: false,
    notice: "",
  }, overrides);
}

export function idleStatus(transport = {}, overrides = {}) {
  return Object.assign({
    deviceOpen: true, running: true, typeName: "ALSA", deviceName: "Null device", sampleRate: 48000,
    bufferSize: 256, bufferMs: 5.33, outputLatencyMs: 5.33, cpu: 0.12, xruns: 0,
    peakLeft: 0, peakRight: 0, hardwareNoteOns: 0, notes: [], midiInputs: [], released: false,
    transport: Object.assign({
      playing: false, ppq: 0, seconds: 0, bpm: 120, numerator: 4, denominator: 4, loop: false,
      loopStart: 0, loopEnd: 16, metronome: false, metronomeVolume: 0.6, recording: false,
      capturing: false, counting: false, countBeats: 0,
      recordOptions: { preroll: false, prerollBars: 1, postroll: false, postrollBars: 1, precount: false, precountBars: 1, autopunch: false },
    }, transport),
    trackMeters: [], outputMeters: [], previewing: "",
  }, overrides);
}

// An arranged song: a piano part of two MIDI clips, a vocal take with its
// audio, an empty FX channel, and the song channel with a tempo change, a
// signature change, a key and two chords.
export function arrangedTracks(overrides = {}) {
  const notes = [];
  for (let i = 0; i < 16; ++i) notes.push([60 + (i % 5) * 2, i * 0.5, 0.4, 100]);
  return twoTracks(Object.assign({
    tracks: [
      channel(1, 1, "Piano", "instrument", {
        instrument: { name: "Marnox", bypass: false },
        clips: [
          { id: 11, start: 0, length: 8, offset: 0, recording: false, notes },
          { id: 12, start: 16, length: 4, offset: 0, recording: false, notes: notes.slice(0, 8), muted: true },
        ],
        automation: [{ kind: "volume", slot: 0, param: 0, points: [[0, -6], [8, 0], [16, -12]] }],
      }),
      channel(2, 2, "Vocal", "audio", {
        mono: true, sources: [], colour: "#D0483E",
        clips: [{
          id: 21, start: 4, length: 8, offset: 0, recording: false, notes: [],
          audioFile: "/home/u/Documents/Velmor/Songs/Demo/Lead <b>vox</b>.wav", fileName: "Lead <b>vox</b>",
          audioOffset: 0, audioLength: 4, gain: 0, fadeIn: 0.5, fadeOut: 1, missing: false,
        }],
      }),
    ],
  }, overrides));
}

// Peaks of a 4-second file: a sine swell, two bytes (high, low) per bucket.
export function vocalPeaks(file = "/home/u/Documents/Velmor/Songs/Demo/Lead <b>vox</b>.wav") {
  const peaks = [];
  const buckets = 375;
  for (let i = 0; i < buckets; ++i) {
    const v = Math.round(120 * Math.abs(Math.sin(i / 18)));
    peaks.push(v, -v);
  }
  return { file, rate: 48000, bucket: 512, length: 4, peaks };
}

export function songChannelState(overrides = {}) {
  return Object.assign({
    map: {
      tempos: [[0, 120, false], [16, 100, true], [24, 140, false]],
      signatures: [[0, 4, 4], [6, 3, 4]],
      keys: [[0, 9, "minor"]],
      chords: [[0, 9, "min", -1], [4, 5, "maj", -1], [8, 0, "maj", 7]],
    },
    mainAutomation: [],
    scales: ["major", "minor", "dorian", "phrygian", "lydian", "mixolydian", "locrian", "harmonic minor",
      "melodic minor", "major pentatonic", "minor pentatonic", "blues", "chromatic"],
  }, overrides);
}

// The real page against the real program's side: velmor_page_studio runs the
// main component's handlers over an engine playing on a stand-in sound card,
// with HOME in a temporary folder of its own. The page's events are recorded
// in the browser as they go out on the bridge's socket (host.events, as
// PageHost's); the state events the program sends come back from the host's
// output (host.states), and so do the file choosers and boxes it opens
// (host.dialogs), which the test answers with choose() and box().
// "status ×40, tracks, library ×2": what arrived, each id once with its count.
function countedIds(entries) {
  const counts = new Map();
  for (const e of entries) counts.set(e.id, (counts.get(e.id) || 0) + 1);
  return Array.from(counts, ([id, n]) => (n > 1 ? `${id} ×${n}` : id)).join(", ");
}

export class StudioHost extends PageHost {
  static async start({ home } = {}) {
    const fs = await import("node:fs");
    const os = await import("node:os");
    const path = await import("node:path");
    const host = new StudioHost();
    host.fs = fs;
    host.ownsHome = !home;
    host.home = home || fs.mkdtempSync(path.join(os.tmpdir(), "velmor-studio-"));
    host.events = [];
    host.states = [];
    host.dialogs = [];
    host.waiters = [];
    host.process = spawn(process.env.VELMOR_PAGE_STUDIO, [], {
      stdio: ["pipe", "pipe", "pipe"],
      env: Object.assign({}, process.env, { HOME: host.home }),
    });
    // The sound system's probing talks on standard error; the host's own lines pass.
    readline.createInterface({ input: host.process.stderr }).on("line", (line) => {
      if (/^page studio:/.test(line)) process.stderr.write(line + "\n");
    });
    const reader = readline.createInterface({ input: host.process.stdout });
    host.root = await new Promise((resolve, reject) => {
      host.process.once("exit", (code) => reject(new Error("the page studio ended with " + code)));
      reader.once("line", resolve);
    });
    reader.on("line", (line) => host.take(line));
    host.browser = await chromium.launch({
      executablePath: process.env.VELMOR_CHROMIUM || "/usr/bin/chromium",
      args: ["--no-sandbox", "--disable-gpu"],
    });
    return host;
  }

  take(line) {
    const match = /^(state|dialog) (\S+) (.*)$/.exec(line);
    if (!match) return;
    const entry = { id: match[2], payload: JSON.parse(match[3]) };
    this.record(match[1] === "state" ? this.states : this.dialogs, entry);
  }

  record(list, entry) {
    list.push(entry);
    for (const w of this.waiters.splice(0)) {
      if (w.list === list && w.predicate(entry)) w.resolve(entry); else this.waiters.push(w);
    }
  }

  waitIn(list, what, id, test, since, ms) {
    const predicate = (e) => e.id === id && test(e.payload);
    const found = list.slice(since).find(predicate);
    if (found) return Promise.resolve(found.payload);
    const dialogsBefore = (this.dialogs || []).length;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${what} "${id}" that passes; got: ` +
        countedIds(list.slice(since)) + this.lastOf(list.slice(since), id) + this.dialogsSince(dialogsBefore))), ms);
      this.waiters.push({ list, predicate, resolve: (e) => { clearTimeout(timer); resolve(e.payload); } });
    });
  }

  // What a failed wait shows: the last payload of the id awaited (shortened),
  // and the dialogs the program opened meanwhile.
  lastOf(entries, id) {
    const last = entries.filter((e) => e.id === id).pop();
    return last ? `; the last "${id}": ${JSON.stringify(last.payload).slice(0, 4000)}` : "";
  }

  dialogsSince(count) {
    const opened = (this.dialogs || []).slice(count);
    return opened.length ? `; dialogs opened: ${opened.map((d) => `${d.id} ${JSON.stringify(d.payload).slice(0, 200)}`).join(", ")}` : "";
  }

  // A page event sent after `since` (an index into host.events).
  waitFor(id, test = () => true, since = 0, ms = 60000) { return this.waitIn(this.events, "page event", id, test, since, ms); }
  // A state event the program sent after `since` (an index into host.states).
  waitForState(id, test = () => true, since = 0, ms = 60000) { return this.waitIn(this.states, "state event", id, test, since, ms); }
  markState() { return this.states.length; }
  lastState(id) {
    for (let i = this.states.length - 1; i >= 0; --i) if (this.states[i].id === id) return this.states[i].payload;
    return undefined;
  }
  // A chooser ("chooser") or box ("box") the program opened after `since` (an index into host.dialogs).
  waitForDialog(kind, test = () => true, since = 0, ms = 60000) { return this.waitIn(this.dialogs, "dialog", kind, test, since, ms); }
  markDialog() { return this.dialogs.length; }

  // A new song from the New Song dialog (Ctrl+N), with a tempo when one is
  // given, once the page shows it: a click on the track bar while the page
  // still draws the song before would land on a button swapped out between
  // the press and the release. Gives the song's "song" event.
  async newSong(page, name, { bpm } = {}) {
    await page.keyboard.press("Control+n");
    await page.fill(".new-song input[name=name]", name);
    if (bpm !== undefined) await page.fill(".new-song input[name=bpm]", String(bpm));
    const since = this.markState();
    await page.click(".new-song [data-action='create']");
    const song = await this.waitForState("song", (p) => p.opened === true && p.name === name, since);
    const ids = this.lastState("tracks").tracks.map((t) => t.id);
    await page.waitForSelector(".dialog.new-song", { state: "detached" });
    await page.waitForFunction(([file, trackIds]) => Hub.state.song?.path === file
      && JSON.stringify((Hub.state.tracks?.tracks || []).map((t) => t.id)) === JSON.stringify(trackIds), [song.path, ids]);
    return song;
  }

  // A new song (as above) with an instrument track added from the track
  // list's bar; gives the new track.
  async newSongWithTrack(page, name, options = {}) {
    await this.newSong(page, name, options);
    const since = this.markState();
    await page.click("#track-panel .add-instrument");
    const added = (await this.waitForState("tracks", (p) => p.tracks.length === 2, since)).tracks[1];
    if (added.kind !== "instrument") throw new Error(`the track added is ${added.kind}, not an instrument track`);
    return added;
  }

  // Answers the oldest open file chooser (or the next one) with a file; none cancels.
  choose(file = "") { this.process.stdin.write(`choose ${file}\n`); }
  // Answers the oldest open box (or the next one) with the toolkit's result number.
  box(result) { this.process.stdin.write(`box ${result}\n`); }

  async open({ viewport = { width: 1280, height: 800 } } = {}) {
    const page = await this.browser.newPage({ viewport });
    const errors = [];
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.exposeBinding("__velmorStudioSent", (source, text) => {
      let frame;
      try { frame = JSON.parse(text); } catch (e) { return; }
      if (frame && typeof frame.id === "string") this.record(this.events, { id: frame.id, payload: frame.payload });
    });
    await page.addInitScript(() => {
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === "string") window.__velmorStudioSent(data);
        return send.call(this, data);
      };
    });
    const since = this.mark();
    await page.goto(this.root);
    await this.waitFor("uiReady", () => true, since);
    await page.waitForFunction(() => Hub.state.tracks !== null && Hub.state.status !== null && Hub.state.song !== null,
      null, { timeout: 20000 });
    page.errors = errors;
    return page;
  }

  async stop() {
    if (this.browser) await this.browser.close();
    if (this.process) {
      const ended = new Promise((resolve) => {
        if (this.process.exitCode !== null) resolve(); else this.process.once("exit", resolve);
      });
      this.process.stdin.end();
      await ended;
    }
    if (this.ownsHome) this.fs.rmSync(this.home, { recursive: true, force: true });
  }
}

// The page point of a song position in a track's lane, once the arrangement
// has drawn that lane.
export async function lanePoint(page, trackId, ppq) {
  await page.waitForFunction((id) => Hub.arrange.model().lanes.some((l) => l.id === id && l.h > 0), trackId);
  const [lane, x] = await page.evaluate(([id, q]) => [Hub.arrange.model().lanes.find((l) => l.id === id), Hub.arrange.xOf(q)], [trackId, ppq]);
  const body = await page.locator(".arrange-body").boundingBox();
  return { x: body.x + x, y: body.y + lane.y + Math.min(20, lane.h / 2) };
}

// A mixing fixture: tracks with inserts and sends, an FX channel, a bus and
// Main with an insert.
export function mixTracks(overrides = {}) {
  const insert = (insertId, name, extra = {}) => Object.assign({
    insertId, name, vendor: "Torka", version: "1.0", id: "velmor." + name.toLowerCase(), file: "", fileName: "",
    role: "effect", format: "Built-in", sidechain: false, midiOut: false, screen: "native", outputs: 2,
    plugins: [], paramsKey: "p" + insertId + ".1", paramsList: "p" + insertId + "l1", bypass: false,
  }, extra);
  return twoTracks(Object.assign({
    tracks: [
      channel(1, 1, "Piano", "instrument", {
        instrument: { name: "Marnox", bypass: false, paramsKey: "p9.1" },
        inserts: [insert(11, "Squeeze"), insert(12, "Shine", { bypass: true }), insert(13, "Tilt")],
        sends: [{ id: 1, sidechain: false, target: 3, slot: 0, level: -6, on: true, name: "Reverb" }],
      }),
      channel(2, 2, "Vocal", "audio", { colour: "#D5443A", mono: true, sources: [], inserts: [insert(21, "Warmth")], volume: -3.5, pan: -0.4 }),
    ],
    fxChannels: [channel(3, 0, "Reverb", "fx", { colour: "#8A55D1", inserts: [insert(31, "Nimbrel 5", { screen: "none" })] })],
    busChannels: [channel(4, 0, "Drums", "bus", { colour: "#E07B24" })],
    master: { volume: -1, mute: false, inserts: [insert(41, "Glue")], loading: "", message: "" },
  }, overrides));
}

// Many plain tracks, for the mixing views under load.
export function manyTracks(count) {
  const tracks = [];
  for (let i = 1; i <= count; ++i) tracks.push(channel(i, i, "Track " + i, i % 2 ? "instrument" : "audio"));
  return twoTracks({ tracks, fxChannels: [], busChannels: [] });
}

// The board's "board" state: the controls' specifications as the program
// sends them, a strip per given track id, all at their defaults.
const boardRows = {
  strip: [
    ["trim", "Trim", "Preamp", "knob", -20.0, 20.0, 0.0, "dB"],
    ["drive", "Drive", "Preamp", "knob", 0.0, 100.0, 0.0, "%"],
    ["phase", "Phase", "Preamp", "toggle", 0.0, 1.0, 0.0, ""],
    ["hpf", "High Pass", "Filter", "knob", 20.0, 400.0, 20.0, "Hz"],
    ["lf", "LF", "EQ", "knob", -15.0, 15.0, 0.0, "dB"],
    ["lfFreq", "LF Freq", "EQ", "knob", 30.0, 450.0, 100.0, "Hz"],
    ["lmf", "LMF", "EQ", "knob", -15.0, 15.0, 0.0, "dB"],
    ["lmfFreq", "LMF Freq", "EQ", "knob", 200.0, 2500.0, 600.0, "Hz"],
    ["hmf", "HMF", "EQ", "knob", -15.0, 15.0, 0.0, "dB"],
    ["hmfFreq", "HMF Freq", "EQ", "knob", 600.0, 7000.0, 3000.0, "Hz"],
    ["hf", "HF", "EQ", "knob", -15.0, 15.0, 0.0, "dB"],
    ["hfFreq", "HF Freq", "EQ", "knob", 1500.0, 16000.0, 8000.0, "Hz"],
    ["eqOn", "EQ In", "EQ", "toggle", 0.0, 1.0, 1.0, ""],
    ["compOn", "Comp In", "Dynamics", "toggle", 0.0, 1.0, 0.0, ""],
    ["threshold", "Threshold", "Dynamics", "knob", -40.0, 0.0, -12.0, "dB"],
    ["ratio", "Ratio", "Dynamics", "knob", 1.0, 20.0, 3.0, ":1"],
    ["release", "Release", "Dynamics", "knob", 50.0, 1500.0, 200.0, "ms"],
    ["fastAttack", "Fast", "Dynamics", "toggle", 0.0, 1.0, 0.0, ""],
    ["makeup", "Make-up", "Dynamics", "knob", 0.0, 20.0, 0.0, "dB"],
    ["deqOn", "Bell 1 In", "Dynamic EQ", "toggle", 0.0, 1.0, 0.0, ""],
    ["deqFreq", "Bell 1 Freq", "Dynamic EQ", "knob", 40.0, 16000.0, 2500.0, "Hz"],
    ["deqQ", "Bell 1 Q", "Dynamic EQ", "knob", 0.5, 6.0, 1.4, ""],
    ["deqThreshold", "Bell 1 Threshold", "Dynamic EQ", "knob", -60.0, 0.0, -30.0, "dB"],
    ["deqRange", "Bell 1 Range", "Dynamic EQ", "knob", 0.0, 24.0, 6.0, "dB"],
    ["deq2On", "Bell 2 In", "Dynamic EQ", "toggle", 0.0, 1.0, 0.0, ""],
    ["deq2Freq", "Bell 2 Freq", "Dynamic EQ", "knob", 40.0, 16000.0, 250.0, "Hz"],
    ["deq2Q", "Bell 2 Q", "Dynamic EQ", "knob", 0.5, 6.0, 1.4, ""],
    ["deq2Threshold", "Bell 2 Threshold", "Dynamic EQ", "knob", -60.0, 0.0, -30.0, "dB"],
    ["deq2Range", "Bell 2 Range", "Dynamic EQ", "knob", 0.0, 24.0, 6.0, "dB"],
    ["deqRelease", "Release", "Dynamic EQ", "knob", 20.0, 1000.0, 150.0, "ms"],
    ["deqKey", "Key", "Dynamic EQ", "track", 0.0, 16777215.0, 0.0, ""],
    ["sendPlate", "Plate", "Sends", "knob", -60.0, 6.0, -60.0, "dB"],
    ["sendEcho", "Echo", "Sends", "knob", -60.0, 6.0, -60.0, "dB"],
    ["pan", "Pan", "Fader", "knob", -1.0, 1.0, 0.0, ""],
    ["volume", "Fader", "Fader", "fader", -72.0, 10.0, 0.0, "dB"],
    ["mute", "Mute", "Fader", "toggle", 0.0, 1.0, 0.0, ""],
    ["solo", "Solo", "Fader", "toggle", 0.0, 1.0, 0.0, ""],
  ],
  master: [
    ["plateDecay", "Decay", "Plate", "knob", 0.0, 100.0, 55.0, "%"],
    ["plateTone", "Tone", "Plate", "knob", 0.0, 100.0, 50.0, "%"],
    ["platePredelay", "Pre-delay", "Plate", "knob", 0.0, 100.0, 20.0, "ms"],
    ["plateReturn", "Return", "Plate", "knob", -60.0, 6.0, 0.0, "dB"],
    ["echoSync", "Sync", "Tape Echo", "toggle", 0.0, 1.0, 1.0, ""],
    ["echoNote", "Time", "Tape Echo", "choice", 0.0, 10.0, 6.0, "", "1/32|1/16T|1/16|1/16.|1/8T|1/8|1/8.|1/4T|1/4|1/4.|1/2"],
    ["echoTime", "Time (ms)", "Tape Echo", "knob", 20.0, 1500.0, 350.0, "ms"],
    ["echoFeedback", "Feedback", "Tape Echo", "knob", 0.0, 95.0, 35.0, "%"],
    ["echoTone", "Tone", "Tape Echo", "knob", 0.0, 100.0, 50.0, "%"],
    ["echoWow", "Wow", "Tape Echo", "knob", 0.0, 100.0, 20.0, "%"],
    ["echoReturn", "Return", "Tape Echo", "knob", -60.0, 6.0, 0.0, "dB"],
    ["busOn", "Bus Comp", "Bus Compressor", "toggle", 0.0, 1.0, 0.0, ""],
    ["busThreshold", "Threshold", "Bus Compressor", "knob", -30.0, 0.0, -10.0, "dB"],
    ["busRatio", "Ratio", "Bus Compressor", "choice", 0.0, 2.0, 0.0, "", "2:1|4:1|10:1"],
    ["busAttack", "Attack", "Bus Compressor", "choice", 0.0, 5.0, 4.0, "", "0.1 ms|0.3 ms|1 ms|3 ms|10 ms|30 ms"],
    ["busRelease", "Release", "Bus Compressor", "choice", 0.0, 4.0, 4.0, "", "0.1 s|0.3 s|0.6 s|1.2 s|Auto"],
    ["busMakeup", "Make-up", "Bus Compressor", "knob", 0.0, 15.0, 0.0, "dB"],
    ["busMix", "Mix", "Bus Compressor", "knob", 0.0, 100.0, 100.0, "%"],
    ["tapeOn", "Tape", "Tape Machine", "toggle", 0.0, 1.0, 0.0, ""],
    ["tapeDrive", "Drive", "Tape Machine", "knob", 0.0, 100.0, 30.0, "%"],
    ["tapeSpeed", "Speed", "Tape Machine", "choice", 0.0, 1.0, 0.0, "", "15 ips|30 ips"],
    ["tapeWow", "Wow & Flutter", "Tape Machine", "knob", 0.0, 100.0, 15.0, "%"],
    ["tapeHiss", "Hiss", "Tape Machine", "toggle", 0.0, 1.0, 0.0, ""],
    ["masterVolume", "Master", "Master", "fader", -72.0, 10.0, 0.0, "dB"],
  ],
  mastering: [
    ["on", "Mastering", "Mastering", "toggle", 0.0, 1.0, 0.0, ""],
    ["mode", "Mode", "Mastering", "choice", 0.0, 2.0, 0.0, "", "Auto|Mix + Master|Master only"],
    ["lowCut", "Low Cut", "EQ", "knob", 10.0, 200.0, 10.0, "Hz"],
    ["eqLow", "Low", "EQ", "knob", -12.0, 12.0, 0.0, "dB"],
    ["eqLowFreq", "Low Freq", "EQ", "knob", 30.0, 300.0, 90.0, "Hz"],
    ["eqMid", "Mid", "EQ", "knob", -12.0, 12.0, 0.0, "dB"],
    ["eqMidFreq", "Mid Freq", "EQ", "knob", 200.0, 6000.0, 1000.0, "Hz"],
    ["eqHigh", "High", "EQ", "knob", -12.0, 12.0, 0.0, "dB"],
    ["eqHighFreq", "High Freq", "EQ", "knob", 2000.0, 16000.0, 10000.0, "Hz"],
    ["xoverLow", "Low / Mid", "Multiband", "knob", 60.0, 600.0, 200.0, "Hz"],
    ["xoverHigh", "Mid / High", "Multiband", "knob", 1000.0, 10000.0, 3000.0, "Hz"],
    ["mbOn", "Comp In", "Multiband", "toggle", 0.0, 1.0, 0.0, ""],
    ["mbAttack", "Attack", "Multiband", "knob", 1.0, 100.0, 20.0, "ms"],
    ["mbRelease", "Release", "Multiband", "knob", 20.0, 1000.0, 200.0, "ms"],
    ["lowThreshold", "Low Threshold", "Low Band", "knob", -40.0, 0.0, -18.0, "dB"],
    ["lowRatio", "Low Ratio", "Low Band", "knob", 1.0, 10.0, 2.0, ":1"],
    ["lowGain", "Low Gain", "Low Band", "knob", -12.0, 12.0, 0.0, "dB"],
    ["lowWidth", "Low Width", "Low Band", "knob", 0.0, 200.0, 100.0, "%"],
    ["midThreshold", "Mid Threshold", "Mid Band", "knob", -40.0, 0.0, -18.0, "dB"],
    ["midRatio", "Mid Ratio", "Mid Band", "knob", 1.0, 10.0, 2.0, ":1"],
    ["midGain", "Mid Gain", "Mid Band", "knob", -12.0, 12.0, 0.0, "dB"],
    ["midWidth", "Mid Width", "Mid Band", "knob", 0.0, 200.0, 100.0, "%"],
    ["highThreshold", "High Threshold", "High Band", "knob", -40.0, 0.0, -18.0, "dB"],
    ["highRatio", "High Ratio", "High Band", "knob", 1.0, 10.0, 2.0, ":1"],
    ["highGain", "High Gain", "High Band", "knob", -12.0, 12.0, 0.0, "dB"],
    ["highWidth", "High Width", "High Band", "knob", 0.0, 200.0, 100.0, "%"],
    ["tapeOn", "Tape In", "Tape", "toggle", 0.0, 1.0, 0.0, ""],
    ["tapeDrive", "Drive", "Tape", "knob", 0.0, 100.0, 30.0, "%"],
    ["limitGain", "Gain", "Limiter", "knob", 0.0, 24.0, 0.0, "dB"],
    ["ceiling", "Ceiling", "Limiter", "knob", -6.0, 0.0, -1.0, "dB"],
    ["limitRelease", "Release", "Limiter", "knob", 10.0, 500.0, 80.0, "ms"],
  ],
};

export function boardSpecs() {
  const specs = {};
  for (const [table, rows] of Object.entries(boardRows)) {
    specs[table] = rows.map(([id, name, section, kind, min, max, value, unit, choices]) => Object.assign(
      { id, name, section, kind, min, max, default: value, unit }, choices ? { choices: choices.split("|") } : {}));
  }
  return specs;
}

export function boardState(stripIds = [1, 2], overrides = {}) {
  const specs = boardSpecs();
  const defaults = (table) => Object.fromEntries(specs[table].map((s) => [s.id, s.default]));
  return Object.assign({
    mixing: false, specs,
    strips: stripIds.map((id) => ({ id, values: defaults("strip") })),
    master: defaults("master"), mastering: defaults("mastering"), masteringMode: "mixAndMaster",
  }, overrides);
}

// A plugin library entry as "library" carries it.
export function pluginEntry(name, overrides = {}) {
  const id = "com.example." + String(name).toLowerCase().replace(/[^a-z0-9]+/g, "-");
  return Object.assign({
    file: "/home/u/.vst3/" + name + ".vst3", fileName: name + ".vst3", folder: ".vst3", id, name,
    vendor: "Example Audio", version: "1.0.0", kind: "effect", category: "Effect", format: "VST3",
    features: ["audio-effect"], favorite: false, hidden: false, missing: false, modified: 1700000000000,
    lastUsed: 0, uses: 0,
  }, overrides);
}

// The "library" event: a few plugins of every kind, or the entries given.
export function pluginLibrary(overrides = {}) {
  return Object.assign({
    entries: [
      pluginEntry("Marnox", { kind: "instrument", category: "Synth", features: ["instrument", "synthesizer"], vendor: "Velmor", format: "Built-in", folder: "Built-in", file: "/usr/bin/velmor", id: "velmor.builtin.marnox", favorite: true, lastUsed: 1700000001000, uses: 1 }),
      pluginEntry("Drum Rack 9", { kind: "instrument", category: "Drums", features: ["instrument", "drum"], vendor: "Kettle" }),
      pluginEntry("Plate Reverb", { category: "Reverb", features: ["audio-effect", "reverb"] }),
      pluginEntry("Tape Echo", { category: "Delay", features: ["audio-effect", "delay"], vendor: "Kettle", format: "CLAP", file: "/home/u/.clap/Tape Echo.clap", fileName: "Tape Echo.clap", folder: ".clap", lastUsed: 1700000005000, uses: 3 }),
      pluginEntry("Arp One", { kind: "noteEffect", category: "Note FX", features: ["note-effect"] }),
      pluginEntry("Old Comp", { category: "Dynamics", features: ["audio-effect", "compressor"], hidden: true }),
      pluginEntry("Gone Synth", { kind: "instrument", category: "Synth", missing: true }),
    ],
    folders: ["/home/u/.vst3", "/home/u/.clap"],
    scan: { active: false, done: 0, total: 0, current: "" },
    notice: "",
    thirdParty: true,
    blocked: [],
    formatPriority: ["VST3", "CLAP", "WCLAP", "Velmor"],
    hideDuplicatesAfterScans: false,
  }, overrides);
}

// The "folderListing" event of a music folder.
export function folderListing(overrides = {}) {
  return Object.assign({
    path: "/home/u/Music",
    parent: "/home/u",
    folders: [{ name: "Loops 10", path: "/home/u/Music/Loops 10" }, { name: "Loops 2", path: "/home/u/Music/Loops 2" }],
    files: [
      { name: "Take 10.wav", path: "/home/u/Music/Take 10.wav", size: 2400000 },
      { name: "take 2.wav", path: "/home/u/Music/take 2.wav", size: 1200000 },
      { name: "Groove.mid", path: "/home/u/Music/Groove.mid", size: 812, midi: true },
      { name: "Clip.mp4", path: "/home/u/Music/Clip.mp4", size: 9000000, video: true },
    ],
    places: [{ name: "Home", path: "/home/u" }, { name: "Music", path: "/home/u/Music" }, { name: "/", path: "/" }],
  }, overrides);
}

// One item of Torka's store as "torkaContent" carries it.
export function storeItem(id, title, kind, overrides = {}) {
  return Object.assign({
    id, title, kind, description: "", tags: [], bpm: 0, key: "", size: 0, version: "1",
    file_url: "https://store.example/" + id, preview_url: "", tool_id: "", installed: false, update: false, path: "",
  }, overrides);
}

// The "torkaContent" event: a loop, a sample, a song, a plugin and a MIDI tool.
export function storeContent(overrides = {}) {
  return Object.assign({
    items: [
      storeItem("a1", "Dusty Drums", "loop", { description: "Warm **tape** drums with *swing*.\n\nRecorded live.", tags: ["drums", "lofi"], bpm: 120, size: 3400000, installed: true, path: "/c/Loops/Dusty Drums.wav" }),
      storeItem("b2", "Glass Pad", "sample", { description: "A *shimmering* pad.", key: "C minor", size: 800000, version: "2" }),
      storeItem("c3", "Night Drive", "song", { bpm: 96, key: "A minor", size: 22000000, version: "3", installed: true, update: true, path: "/c/Songs/Night Drive/Night Drive.tksong" }),
      storeItem("d4", "Fuzz Box", "plugin", { description: "A distortion.", size: 500000 }),
      storeItem("m5", "Chord Helper", "miditool", { tool_id: "chords" }),
    ],
    error: "",
    configured: true,
  }, overrides);
}

// The "account" event of a signed-out account on a set-up build.
export function accountState(overrides = {}) {
  return Object.assign({
    configured: true, siteAvailable: true, status: "online", statusText: "Online", signedIn: false,
    email: "", lastEmail: "", credits: -1, computer: "pc-0001", busy: false, waiting: false, message: "", error: "",
  }, overrides);
}
