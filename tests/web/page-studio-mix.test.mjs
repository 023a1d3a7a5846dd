// Mixing on the page against the real program: the installed plugins
// scanned at the first start, one loaded from the Browser onto a track and
// its screen opened from the console; a song's mixdown exported from the
// File menu into a folder picked with the program's chooser, and the file it
// writes read back with soxi.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { StudioHost, lanePoint } from "./page-host.mjs";

let host;
before(async () => { host = await StudioHost.start(); });
after(async () => { await host.stop(); });

const trackOf = (state, id) => state.tracks.find((t) => t.id === id);

// The first tracks of a run's first page bring the question whether the
// installed plugins are used; answers it when it is asked.
async function answerPluginQuestion(page, load) {
  await page.waitForFunction(() => Hub.state.tracks && Array.isArray(Hub.state.tracks.tracks));
  if (await page.locator(".scan-question").count()) await page.click(load ? ".scan-question .scan-load" : ".scan-question .scan-later");
}

test("an installed plugin from the Browser goes onto a track and its screen opens from the console", async () => {
  const page = await host.open();
  // The installed plugins are read at the first start, each in a child of the program.
  let since = host.markState();
  await page.waitForSelector(".scan-question");
  await answerPluginQuestion(page, true);
  const scanned = await host.waitForState("pluginScan", (p) => p.startup === true && p.state === "done", since, 240000);
  assert.deepEqual(scanned.problems, [], "every installed plugin reads");
  const file = "/usr/lib/vst3/ZamComp.vst3";
  const library = await host.waitForState("library", (p) => (p.entries || []).some((e) => e.file === file), since);
  const entry = library.entries.find((e) => e.file === file);
  assert.equal(entry.kind, "effect");

  const track = await host.newSongWithTrack(page, "Squeeze", { bpm: 120 });
  since = host.markState();
  await page.click(`#track-list .track[data-id='${track.id}'] .name`);
  await page.waitForFunction((id) => Number(Hub.state.tracks.selected) === id, track.id);

  // Found in the Browser by its name, and a double-click loads it on the selected track.
  await page.evaluate(() => Hub.run("showPluginBrowser"));
  await page.fill(".browser-search", "ZamComp");
  const row = `.plugin-row[data-file='${file}']`;
  await page.waitForSelector(row);
  since = host.markState();
  await page.dblclick(row);
  const loaded = await host.waitForState("tracks", (p) => (trackOf(p, track.id)?.inserts || []).length === 1, since);
  const insert = trackOf(loaded, track.id).inserts[0];
  assert.match(String(insert.name), /ZamComp/);

  // A click on the insert in the console opens its screen: the plugin's own
  // window, which the program says it shows.
  await page.evaluate(() => Hub.run("toggleConsole"));
  const strip = `.console-strip[data-id='${track.id}']`;
  const slot = `${strip} .console-insert[data-insert-id='${insert.insertId}']`;
  await page.waitForSelector(slot);
  since = host.markState();
  await page.click(slot);
  const shown = await host.waitForState("pluginScreen", (p) => p.channel === track.id && p.slot === insert.insertId, since);
  assert.deepEqual([shown.kind, shown.shown], ["native", true]);
  assert.match(shown.title, /ZamComp/);

  // Saved from the File menu, so the next song starts without a question.
  since = host.markState();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSong']");
  await host.waitForState("song", (p) => p.changed === false && p.name === "Squeeze", since);

  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a song's mixdown exported from the File menu is the file soxi reads", async () => {
  const page = await host.open();
  await answerPluginQuestion(page, false);
  // At 90 BPM a bar is 8/3 seconds; one bar's clip from bar 2 ends the song at 16/3 seconds.
  const track = await host.newSongWithTrack(page, "Bounce Me", { bpm: 90 });
  let since = host.markState();
  const at = await lanePoint(page, track.id, 5.5);
  await page.mouse.dblclick(at.x, at.y);
  const state = await host.waitForState("tracks", (p) => (trackOf(p, track.id)?.clips || []).length === 1, since);
  assert.deepEqual([trackOf(state, track.id).clips[0].start, trackOf(state, track.id).clips[0].length], [4, 4]);

  // File → Export Mixdown…
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='exportMixdown']");
  const box = ".dialog.export-mixdown";
  await page.waitForSelector(box);
  assert.equal(await page.inputValue(`${box} input[name=name]`), "Bounce Me");

  // The folder picked with the program's chooser lands in the folder field.
  const folder = path.join(host.home, "Bounces");
  fs.mkdirSync(folder, { recursive: true });
  const dialogs = host.markDialog();
  await page.click(`${box} button.browse`);
  const chooser = await host.waitForDialog("chooser", () => true, dialogs);
  assert.equal(chooser.save, false);
  host.choose(folder);
  await page.waitForFunction(([sel, f]) => document.querySelector(sel + " input[name=folder]").value === f, [box, folder]);

  // FLAC, 16 bit, at 44.1 kHz, without a tail.
  await page.selectOption(`${box} select[name=format]`, "flac");
  await page.selectOption(`${box} select[name=bits]`, "16");
  await page.selectOption(`${box} select[name=rate]`, "44100");
  await page.fill(`${box} input[name=tail]`, "0");
  since = host.markState();
  await page.click(`${box} [data-action='export']`);
  const done = await host.waitForState("mixdown", (p) => p.state === "done" || p.state === "failed", since, 120000);
  assert.equal(done.error, "");
  assert.equal(done.state, "done");
  const file = path.join(folder, "Bounce Me.flac");
  assert.equal(done.file, file);
  await page.waitForFunction(() => document.querySelector(".dialog.export-progress")?.dataset.state === "done");

  const soxi = (flag) => execFileSync("soxi", [flag, file], { encoding: "utf8" }).trim();
  assert.equal(soxi("-t"), "flac");
  assert.equal(soxi("-c"), "2");
  assert.equal(soxi("-r"), "44100");
  assert.equal(soxi("-b"), "16");
  const seconds = Number(soxi("-D"));
  assert.ok(Math.abs(seconds - 16 / 3) < 0.05, `the mixdown lasts the song's ${16 / 3} seconds, not ${seconds}`);

  assert.deepEqual(page.errors, []);
  await page.close();
});
