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
  waitFor(id, test = () => true, since = 0, ms = 15000) {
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
