// The page against the real program's side: what the user does on the page
// reaches the handlers, changes the song and comes back as state events; a
// song made, edited and saved on the page is the file on disk.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { StudioHost } from "./page-host.mjs";

let host;
before(async () => { host = await StudioHost.start(); });
after(async () => { await host.stop(); });

// Waits for a condition outside the page (a file the program writes), with a generous deadline.
async function until(condition, describe, ms = 60000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(describe());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function readSong(file) {
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

test("a song made, edited, undone and saved on the page is the file on disk", async () => {
  const page = await host.open();

  // A new song through the start page's New Song dialog.
  await page.click("#start-page .start-new");
  await page.fill(".new-song input[name=name]", "Night Drive");
  await page.fill(".new-song input[name=bpm]", "96");
  let since = host.markState();
  await page.click(".new-song [data-action='create']");
  const made = await host.waitForState("song", (p) => p.opened === true && p.name === "Night Drive", since);
  const songPath = path.join(host.home, "Documents", "Velmor", "Songs", "Night Drive", "Night Drive.tksong");
  assert.equal(made.path, songPath);
  await page.waitForSelector(".dialog.new-song", { state: "detached" });
  await page.waitForFunction(() => document.getElementById("song-title").textContent === "Night Drive"
    && Hub.state.status.transport.bpm === 96 && Hub.state.tracks.tracks.length === 1);

  // A track added from the track list's bar, then renamed in its header.
  since = host.markState();
  await page.click("#track-panel .add-instrument");
  const added = (await host.waitForState("tracks", (p) => p.tracks.length === 2, since)).tracks[1];
  const header = `#track-list .track[data-id='${added.id}']`;
  await page.dblclick(`${header} .name`);
  await page.fill(`${header} input.rename`, "Bass <b>line</b>");
  since = host.markState();
  await page.press(`${header} input.rename`, "Enter");
  await host.waitForState("tracks", (p) => p.tracks.some((t) => t.id === added.id && t.name === "Bass <b>line</b>"), since);
  await page.waitForFunction((sel) => document.querySelector(sel + " .name")?.textContent === "Bass <b>line</b>", header);
  assert.equal(await page.locator(`${header} .name b`).count(), 0, "the name is text");

  // The tempo typed in the transport bar, then undone from the keyboard.
  since = host.markState();
  await page.fill("#tempo-bpm", "140");
  await page.press("#tempo-bpm", "Enter");
  await host.waitForState("status", (p) => p.transport.bpm === 140, since);
  await host.waitForState("song", (p) => p.undo === "Change Tempo" && p.changed === true, since);
  since = host.markState();
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press("Control+z");
  await host.waitForState("status", (p) => p.transport.bpm === 96, since);
  await page.waitForFunction(() => Number(document.getElementById("tempo-bpm").value) === 96);
  assert.equal(host.lastState("tracks").tracks[1].name, "Bass <b>line</b>", "undoing the tempo leaves the name");

  // Save writes the song's own file; the title loses its mark.
  since = host.markState();
  await page.keyboard.press("Control+s");
  await host.waitForState("song", (p) => p.changed === false && p.path === songPath, since);
  let saved = readSong(songPath);
  assert.equal(saved.name, "Night Drive");
  assert.equal(saved.transport.bpm, 96);
  assert.deepEqual(saved.tracks.map((t) => t.name), ["Track 1", "Bass <b>line</b>"]);

  // Save As asks for the file through the program's chooser; the answer has
  // no extension and gets the song's.
  const dialogs = host.markDialog();
  since = host.markState();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSongAs']");
  const chooser = await host.waitForDialog("chooser", () => true, dialogs);
  assert.equal(chooser.save, true);
  assert.equal(chooser.patterns, "*.tksong");
  assert.equal(chooser.start, songPath);
  const copy = path.join(host.home, "Elsewhere", "Night Copy");
  host.choose(copy);
  await host.waitForState("song", (p) => p.path === copy + ".tksong" && p.name === "Night Copy", since);
  await page.waitForFunction(() => document.getElementById("song-title").textContent === "Night Copy");
  saved = readSong(copy + ".tksong");
  assert.equal(saved.name, "Night Copy");
  assert.equal(saved.transport.bpm, 96);
  assert.equal(saved.tracks[1].name, "Bass <b>line</b>");

  // A cancelled chooser writes nothing.
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSongAs']");
  await host.waitForDialog("chooser", () => true, dialogs + 1);
  host.choose();
  const before = fs.readdirSync(path.join(host.home, "Elsewhere"));
  since = host.markState();
  await page.evaluate(() => Hub.send("saveSong"));
  await host.waitForState("song", (p) => p.path === copy + ".tksong", since);
  assert.deepEqual(fs.readdirSync(path.join(host.home, "Elsewhere")), before);

  assert.deepEqual(page.errors, []);
  await page.close();
});

test("each area's page events reach the program and come back as its state", async () => {
  const page = await host.open();
  const send = (id, payload) => page.evaluate(([i, p]) => Hub.send(i, p), [id, payload]);
  const trackId = host.lastState("tracks").tracks[0].id;
  const folder = path.join(host.home, "Listing");
  fs.mkdirSync(path.join(folder, "Loops"), { recursive: true });
  fs.writeFileSync(path.join(folder, "kick.wav"), "");

  const cases = [
    ["transport", { action: "toggle" }, "status", (p) => p.transport.playing === true],
    ["transport", { action: "stop" }, "status", (p) => p.transport.playing === false],
    ["trackSettings", { id: trackId, mute: true }, "tracks", (p) => p.tracks.find((t) => t.id === trackId).mute === true],
    ["setInternetBlocked", { blocked: true }, "internetBlocked", (p) => p.blocked === true],
    ["setInternetBlocked", { blocked: false }, "internetBlocked", (p) => p.blocked === false],
    ["listFolder", { path: folder }, "folderListing", (p) => JSON.stringify(p).includes("kick.wav") && JSON.stringify(p).includes("Loops")],
    ["aiExtras", { action: "memory", text: "Keep the bass dry" }, "song", (p) => p.undo === "Edit AI Memory"],
    ["sessionSetup", {}, "sessionSetup", (p) => ["drums", "bass", "keys"].every((role) => role in p.best)],
    ["webTabNew", { url: "" }, "webTabOpened", (p) => p.id >= 1 && p.url === "" && p.activate === true],
    ["clipEdits", { edits: [{ op: "add", trackId, start: 4, length: 4, notes: [[60, 0, 1, 100]] }] }, "tracks",
      (p) => p.tracks.find((t) => t.id === trackId).clips.length === 1],
  ];
  for (const [id, payload, answer, passes] of cases) {
    const since = host.markState();
    await send(id, payload);
    await host.waitForState(answer, passes, since).catch((e) => { throw new Error(`${id} ${JSON.stringify(payload)}: ${e.message}`); });
  }

  // The new web tab is the page's current one; an address typed in it is kept in tabs.json.
  const tab = host.lastState("webTabOpened").id;
  await page.waitForFunction((id) => Hub.web.current() === id, tab);
  await page.fill("#web-studio .web-address", "example.org/kept");
  await page.press("#web-studio .web-address", "Enter");
  const tabsFile = path.join(host.home, ".config", "Torka", "Velmor", "tabs.json");
  const kept = () => { try { return JSON.parse(fs.readFileSync(tabsFile, "utf8")); } catch (e) { return null; } };
  await until(() => JSON.stringify(kept()) === JSON.stringify([{ url: "https://example.org/kept", title: "" }]),
    () => "tabs.json holds " + JSON.stringify(kept()));

  // The MIDI clip's notes edited as the piano roll sends them.
  const clip = host.lastState("tracks").tracks.find((t) => t.id === trackId).clips[0];
  let since = host.markState();
  await send("setClipNotes", { trackId, clipId: clip.id, notes: [[64, 0, 0.5, 90], [67, 1, 0.5, 90]] });
  const edited = await host.waitForState("tracks", (p) => {
    const c = p.tracks.find((t) => t.id === trackId).clips.find((x) => x.id === clip.id);
    return c && c.notes.length === 2;
  }, since);
  const notes = edited.tracks.find((t) => t.id === trackId).clips.find((x) => x.id === clip.id).notes;
  assert.deepEqual(notes.map((n) => n[0]), [64, 67]);
  await host.waitForState("song", (p) => p.undo === "Edit Notes", since);

  // The view the page keeps goes into the saved song and comes back when it opens.
  await page.evaluate(() => { Hub.view.studioTest = { zoom: 3, scroll: 120 }; Hub.saveView(); });
  await host.waitFor("songView", (p) => p.view && p.view.studioTest && p.view.studioTest.zoom === 3);
  const file = path.join(host.home, "Kept View");
  since = host.markState();
  await send("saveSongAs", {});
  host.choose(file);
  await host.waitForState("song", (p) => p.path === file + ".tksong", since);
  const saved = readSong(file + ".tksong");
  assert.deepEqual(saved.view.studioTest, { zoom: 3, scroll: 120 });
  since = host.markState();
  await send("openSong", { path: file + ".tksong" });
  await host.waitForState("song", (p) => p.opened === true && p.path === file + ".tksong", since);
  assert.deepEqual(await page.evaluate(() => Hub.view.studioTest), { zoom: 3, scroll: 120 });
  assert.equal(host.lastState("tracks").tracks[0].clips[0].notes.length, 2);

  assert.deepEqual(page.errors, []);
  await page.close();
});
