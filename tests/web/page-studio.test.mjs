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
