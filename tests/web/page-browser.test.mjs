// The Browser: the plugin library and the computer's folders drawn from their
// state events, and what searching, favourites, double-clicks, drags and
// previews send to the program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, twoTracks, idleStatus, channel, pluginLibrary, pluginEntry, folderListing } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openBrowser(options = {}, library = pluginLibrary()) {
  const page = await host.open(options);
  host.emit("library", library);
  await page.evaluate(() => Hub.run("showPluginBrowser"));
  await page.waitForFunction((n) => Hub.browser.library().entries.length === n && document.querySelectorAll(".plugin-row").length > 0,
    library.entries.length);
  return page;
}

// A click that selects keeps the row it went on, so the second click of a
// double-click lands on the same row.
async function keepsRowOnClick(page, selector) {
  const row = await page.$(selector);
  await row.click();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  return row.evaluate((n) => n.isConnected && n.classList.contains("selected"));
}

const names = (page) => page.$$eval(".plugin-row .plugin-name", (nodes) => nodes.map((n) => n.textContent));
const listed = (page, want) => page.waitForFunction((w) => JSON.stringify(Array.from(document.querySelectorAll(".plugin-row .plugin-name"))
  .map((n) => n.textContent)) === JSON.stringify(w), want);

test("the plugin tab lists the offered plugins by name, favourites first, hidden ones left out, names as text", async () => {
  const library = pluginLibrary();
  library.entries.push(pluginEntry("<b>Bold</b> & Co", { vendor: "<i>x</i>" }));
  library.entries.push(pluginEntry("Made Synth", { file: "/u/Plugins/My Synth.vpak", format: "Velmor", snapshot: "My Synth.vpak", snapshotTime: 1 }));
  const page = await openBrowser({}, library);
  assert.deepEqual(await names(page), ["Marnox", "<b>Bold</b> & Co", "Arp One", "Drum Rack 9", "Gone Synth", "Made Synth", "Plate Reverb", "Tape Echo"]);
  // A made plugin shows its panel's picture, asked for by its package's name.
  assert.deepEqual(await page.$$eval(".plugin-row img.plugin-snapshot", (n) => n.map((i) => i.getAttribute("src"))), ["plugin-snapshot/My%20Synth.vpak"]);
  assert.equal(await page.$$eval(".plugin-row b, .plugin-row i", (n) => n.length), 0);
  const marks = await page.$$eval(".plugin-row", (rows) => rows.map((r) => ({
    name: r.querySelector(".plugin-name").textContent,
    favorite: r.querySelector(".favorite").classList.contains("on"),
    missing: r.classList.contains("missing"),
    category: r.querySelector(".plugin-category").textContent,
    format: r.querySelector(".plugin-format").textContent,
  })));
  assert.deepEqual(marks.find((m) => m.name === "Marnox"), { name: "Marnox", favorite: true, missing: false, category: "Synth", format: "Built-in" });
  assert.equal(marks.find((m) => m.name === "Gone Synth").missing, true);
  assert.equal(await page.textContent(".browser-count"), "8 plugins");
  assert.deepEqual(page.errors.filter((e) => !e.startsWith("Failed to load resource")), []);
  await page.close();
});

test("search matches every word in names, makers, categories and formats; the kind filter and favourites narrow it", async () => {
  const page = await openBrowser();
  const cases = [
    { search: "kettle", filter: "all", want: ["Drum Rack 9", "Tape Echo"] },
    { search: "reverb", filter: "all", want: ["Plate Reverb"] },
    { search: "kettle clap", filter: "all", want: ["Tape Echo"] },
    { search: "", filter: "instrument", want: ["Marnox", "Drum Rack 9", "Gone Synth"] },
    { search: "", filter: "noteEffect", want: ["Arp One"] },
    { search: "", filter: "favorites", want: ["Marnox"] },
    { search: "", filter: "recent", want: ["Tape Echo", "Marnox"] },
    { search: "synth", filter: "instrument", want: ["Marnox", "Gone Synth"] },
    { search: "nothing like it", filter: "all", want: [] },
  ];
  for (const c of cases) {
    await page.selectOption(".browser-filter", c.filter);
    await page.fill(".browser-search", c.search);
    await listed(page, c.want);
  }
  assert.equal(await page.isVisible(".plugins-pane .empty"), true);
  assert.equal(await page.textContent(".browser-count"), "0 of 6 plugins");

  // The groups the plugins come in: every group once, in order.
  await page.fill(".browser-search", "");
  await page.selectOption(".browser-filter", "all");
  assert.deepEqual(await page.$$eval(".browser-group option", (n) => n.map((o) => o.textContent)), ["Every group", ".clap", ".vst3", "Built-in"]);
  await page.selectOption(".browser-group", ".clap");
  await listed(page, ["Tape Echo"]);
  await page.close();
});

test("the star sends the favourite with the plugin's id and file, and the next library redraws it", async () => {
  const page = await openBrowser();
  const since = host.mark();
  await page.click(".plugin-row[data-id='com.example.plate-reverb'] .favorite");
  assert.deepEqual(await host.waitFor("setFavorite", () => true, since),
    { id: "com.example.plate-reverb", file: "/home/u/.vst3/Plate Reverb.vst3", favorite: true });
  const next = pluginLibrary();
  next.entries.find((e) => e.name === "Plate Reverb").favorite = true;
  host.emit("library", next);
  await page.waitForSelector(".plugin-row[data-id='com.example.plate-reverb'] .favorite.on");
  assert.deepEqual((await names(page)).slice(0, 2), ["Marnox", "Plate Reverb"]);
  const again = host.mark();
  await page.click(".plugin-row[data-id='velmor.builtin.marnox'] .favorite");
  assert.equal((await host.waitFor("setFavorite", () => true, again)).favorite, false);

  // The plugin's menu: favourite, show the file, remove it from the Browser.
  const cases = [
    ["Add to Favourites", "setFavorite", { id: "com.example.tape-echo", file: "/home/u/.clap/Tape Echo.clap", favorite: true }],
    ["Show the File", "revealLibraryFile", { file: "/home/u/.clap/Tape Echo.clap" }],
    ["Remove from the Browser", "removeLibraryFile", { file: "/home/u/.clap/Tape Echo.clap" }],
  ];
  for (const [label, id, payload] of cases) {
    const since = host.mark();
    await page.click(".plugin-row[data-id='com.example.tape-echo']", { button: "right" });
    await page.click(`.menu .menu-item:has-text('${label}')`);
    assert.deepEqual(await host.waitFor(id, () => true, since), payload, label);
  }
  await page.close();
});

test("a double-click or Enter loads a plugin onto the selected track; without a track an instrument gets a new one", async () => {
  const page = await openBrowser({ tracks: twoTracks({ selected: 2 }) });
  assert.equal(await keepsRowOnClick(page, ".plugin-row[data-id='com.example.plate-reverb']"), true);
  let since = host.mark();
  await page.dblclick(".plugin-row[data-id='com.example.plate-reverb']");
  assert.deepEqual(await host.waitFor("loadPlugin", () => true, since),
    { trackId: 2, file: "/home/u/.vst3/Plate Reverb.vst3", pluginId: "com.example.plate-reverb", position: -1, replaceInsertId: 0 });

  since = host.mark();
  await page.fill(".browser-search", "drum");
  await listed(page, ["Drum Rack 9"]);
  await page.press(".browser-search", "ArrowDown");
  await page.keyboard.press("Enter");
  assert.equal((await host.waitFor("loadPlugin", () => true, since)).pluginId, "com.example.drum-rack-9");

  host.emit("tracks", twoTracks({ selected: 0, tracks: [], fxChannels: [] }));
  await page.waitForFunction(() => Number(Hub.state.tracks.selected) === 0);
  await page.fill(".browser-search", "");
  since = host.mark();
  await page.dblclick(".plugin-row[data-id='velmor.builtin.marnox']");
  assert.deepEqual(await host.waitFor("addTrack", () => true, since), { kind: "instrument", file: "/usr/bin/velmor", pluginId: "velmor.builtin.marnox" });
  // An effect has nowhere to go without a track, and a missing plugin never loads.
  await page.dblclick(".plugin-row[data-id='com.example.plate-reverb']");
  await page.dblclick(".plugin-row.missing");
  await page.waitForSelector(".toast");
  assert.equal(host.of("loadPlugin", since).length + host.of("addTrack", since).length, 1);
  await page.close();
});

async function drop(page, fromSelector, toSelector) {
  await page.evaluate(([from, to]) => {
    const source = document.querySelector(from);
    const target = document.querySelector(to);
    const data = new DataTransfer();
    source.dispatchEvent(new DragEvent("dragstart", { bubbles: true, dataTransfer: data }));
    const box = target.getBoundingClientRect();
    const at = { bubbles: true, cancelable: true, dataTransfer: data, clientX: box.left + 20, clientY: box.top + 10 };
    target.dispatchEvent(new DragEvent("dragover", at));
    target.dispatchEvent(new DragEvent("drop", at));
  }, [fromSelector, toSelector]);
}

test("a plugin or a file dragged onto a track goes onto that track; an instrument dropped below the tracks makes a new one", async () => {
  const page = await openBrowser();
  let since = host.mark();
  await drop(page, ".plugin-row[data-id='com.example.tape-echo']", "#track-list .track[data-id='3'] .name");
  assert.deepEqual(await host.waitFor("loadPlugin", () => true, since),
    { trackId: 3, file: "/home/u/.clap/Tape Echo.clap", pluginId: "com.example.tape-echo", position: -1, replaceInsertId: 0 });

  since = host.mark();
  await drop(page, ".plugin-row[data-id='com.example.drum-rack-9']", "#track-list");
  assert.deepEqual(await host.waitFor("addTrack", () => true, since),
    { kind: "instrument", file: "/home/u/.vst3/Drum Rack 9.vst3", pluginId: "com.example.drum-rack-9" });

  host.emit("status", idleStatus({ ppq: 8 }));
  await page.waitForFunction(() => Hub.state.status.transport.ppq === 8);
  host.emit("folderListing", folderListing());
  await page.click(".browser-tab[data-tab='files']");
  await page.waitForSelector(".file-row.audio");
  since = host.mark();
  await drop(page, ".file-row[data-path='/home/u/Music/take 2.wav']", "#track-list .track[data-id='2']");
  assert.deepEqual(await host.waitFor("importAudio", () => true, since), { trackId: 2, file: "/home/u/Music/take 2.wav", start: 8 });
  await page.close();
});

test("the files tab lists the folder with folders first in natural order, walks folders and places, and imports", async () => {
  const page = await host.open({ tracks: twoTracks({ selected: 2 }), status: idleStatus({ ppq: 4.5 }) });
  let since = host.mark();
  await page.evaluate(() => Hub.run("showFileBrowser"));
  assert.deepEqual(await host.waitFor("listFolder", () => true, since), { path: "" });
  host.emit("folderListing", folderListing({ folders: [{ name: "<script>x</script>", path: "/home/u/Music/s" }].concat(folderListing().folders) }));
  await page.waitForSelector(".file-row.folder");
  const rows = await page.$$eval(".file-row", (nodes) => nodes.map((n) => n.querySelector(".file-name").textContent + "|" + n.className.replace("file-row ", "")));
  assert.deepEqual(rows, ["<script>x</script>|folder", "Loops 2|folder", "Loops 10|folder", "Clip.mp4|video", "Groove.mid|midi", "take 2.wav|audio", "Take 10.wav|audio"]);
  assert.equal(await page.textContent(".folder-path"), "/home/u/Music");

  since = host.mark();
  await page.click(".file-row[data-path='/home/u/Music/Loops 2']");
  assert.deepEqual(await host.waitFor("listFolder", () => true, since), { path: "/home/u/Music/Loops 2" });
  since = host.mark();
  await page.click(".folder-up");
  assert.deepEqual(await host.waitFor("listFolder", () => true, since), { path: "/home/u" });
  since = host.mark();
  await page.selectOption(".places", "/");
  assert.deepEqual(await host.waitFor("listFolder", () => true, since), { path: "/" });
  since = host.mark();
  await page.click(".files-folder");
  await host.waitFor("chooseFilesFolder", () => true, since);

  assert.equal(await keepsRowOnClick(page, ".file-row[data-path='/home/u/Music/Groove.mid']"), true);
  since = host.mark();
  await page.dblclick(".file-row[data-path='/home/u/Music/Groove.mid']");
  assert.deepEqual(await host.waitFor("importAudio", () => true, since), { trackId: 2, file: "/home/u/Music/Groove.mid", start: 4.5 });
  // MIDI and video files have no audio to tell about.
  assert.equal(host.of("audioFileInfo", since).length, 0);

  // The file's menu imports onto a track of its own, or previews.
  since = host.mark();
  await page.click(".file-row[data-path='/home/u/Music/Take 10.wav']", { button: "right" });
  await page.click(".menu .menu-item:has-text('Import on a New Track')");
  assert.deepEqual(await host.waitFor("importAudio", () => true, since), { trackId: 0, file: "/home/u/Music/Take 10.wav", start: 4.5 });
  since = host.mark();
  await page.click(".file-row[data-path='/home/u/Music/Take 10.wav']", { button: "right" });
  await page.click(".menu .menu-item:has-text('Preview')");
  assert.deepEqual(await host.waitFor("previewAudio", () => true, since), { path: "/home/u/Music/Take 10.wav" });

  // A listing at the top has no way up.
  host.emit("folderListing", folderListing({ path: "/", parent: "", folders: [], files: [] }));
  await page.waitForFunction(() => document.querySelector(".folder-up").disabled);
  assert.equal(await page.isVisible(".files-pane .empty"), true);
  await page.close();
});

test("an audio file's facts come from \"audioFileInfo\", and the preview button follows what the status says plays", async () => {
  const page = await host.open();
  host.emit("folderListing", folderListing());
  await page.evaluate(() => Hub.run("showFileBrowser"));
  await page.waitForSelector(".file-row.audio");
  const path = "/home/u/Music/Take 10.wav";
  let since = host.mark();
  await page.click(`.file-row[data-path='${path}']`);
  assert.deepEqual(await host.waitFor("audioFileInfo", () => true, since), { path });
  // Facts of another file that arrive late are not shown for this one.
  host.emit("audioFileInfo", { path: "/home/u/Music/take 2.wav", rate: 96000, channels: 1, bits: 16, float: false, length: 1, format: "WAV file" });
  host.emit("audioFileInfo", { path, rate: 48000, channels: 2, bits: 32, float: true, length: 75.25, format: "FLAC file" });
  await page.waitForFunction(() => document.querySelector(".file-info-facts").textContent.includes("48000"));
  assert.equal(await page.textContent(".file-info-facts"), "FLAC file · 48000 Hz · stereo · float 32 bit · 1:15.3 · 2.3 MB");

  since = host.mark();
  await page.click(".file-preview");
  assert.deepEqual(await host.waitFor("previewAudio", () => true, since), { path });
  host.emit("status", idleStatus({}, { previewing: path }));
  await page.waitForSelector(".file-preview.on");
  assert.equal(await page.textContent(".file-preview"), "■ Stop");
  assert.equal(await page.isVisible(`.file-row.previewing[data-path='${path}']`), true);
  since = host.mark();
  await page.click(".file-preview");
  await host.waitFor("stopPreview", () => true, since);
  host.emit("status", idleStatus());
  await page.waitForFunction(() => !document.querySelector(".file-preview.on"));

  // An unreadable file says so.
  await page.click(".file-row[data-path='/home/u/Music/take 2.wav']");
  host.emit("audioFileInfo", { path: "/home/u/Music/take 2.wav" });
  await page.waitForFunction(() => document.querySelector(".file-info-facts").textContent.startsWith("Can't be read"));
  await page.close();
});

test("five thousand plugins list with only the rows in sight drawn, and scrolling and search reach the last", async () => {
  const entries = [];
  for (let i = 0; i < 5000; ++i) entries.push(pluginEntry("Plugin " + i, { id: "p" + i, vendor: "Maker " + (i % 40) }));
  const page = await openBrowser({}, pluginLibrary({ entries }));
  const drawn = await page.$$eval(".plugin-row", (n) => n.length);
  assert.ok(drawn > 0 && drawn < 120, String(drawn));
  await page.$eval(".plugin-list", (box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForSelector(".plugin-row[data-id='p4999']");
  await page.fill(".browser-search", "plugin 4321");
  await listed(page, ["Plugin 4321"]);
  await page.close();
});

test("the library's notice shows as a toast, and a running scan shows its progress in the plugin tab", async () => {
  const page = await openBrowser();
  host.emit("library", pluginLibrary({ notice: "Found 2 new plugins.", scan: { active: true, done: 3, total: 9, current: "<x>.vst3" } }));
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".toast")).some((t) => t.textContent === "Found 2 new plugins."));
  await page.waitForSelector(".browser-scan:not([hidden])");
  assert.equal(await page.textContent(".browser-scan"), "Scanning 3 of 9: <x>.vst3");
  host.emit("pluginScan", { state: "done", startup: false, total: 9, done: 9, current: "", found: 2, plugins: 8, problems: [] });
  await page.waitForSelector(".browser-scan", { state: "hidden" });
  await page.close();
});

test("the Browser's commands show it docked beside the studio with the chosen tab, and the song's view keeps both", async () => {
  const page = await host.open();
  await page.evaluate(() => Hub.run("toggleBrowser"));
  await page.waitForSelector("#side-dock .browser-panel:not([hidden])");
  let since = host.mark();
  await page.click(".browser-tab[data-tab='store']");
  const saved = await host.waitFor("songView", (p) => p.view.browser && p.view.browser.tab === "store", since);
  assert.equal(saved.view.docks.side, "browser");
  await page.evaluate(() => Hub.run("toggleBrowser"));
  await page.waitForSelector("#side-dock", { state: "hidden" });

  // A song whose view had the Browser open on the files tab brings it back.
  host.emit("song", { name: "Kept", path: "/s/Kept.tksong", changed: false, opened: true, view: { docks: { side: "browser" }, browser: { tab: "files", filter: "effect" } } });
  await page.waitForSelector(".files-pane:not([hidden])");
  assert.equal(await page.$eval(".browser-filter", (s) => s.value), "effect");
  assert.equal(await page.isVisible("#side-dock"), true);

  // The View menu carries the Browser's entries, after the ones that were there.
  await page.click("#menubar button[data-menu='view']");
  const labels = await page.$$eval(".menu .menu-label", (n) => n.map((x) => x.textContent));
  assert.ok(labels.includes("Track List") && labels.includes("Browser") && labels.includes("Plug-In Manager…"), labels.join(", "));
  await page.close();
});
