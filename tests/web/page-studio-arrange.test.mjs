// Arranging on the page against the real program: a MIDI clip made in an
// instrument track's lane, notes drawn into it in the piano roll, an undo,
// the clip dragged to a new start, an imported WAV's gain and fade-in set in
// the audio editor, and each step read back from the song file the program
// writes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { StudioHost, lanePoint } from "./page-host.mjs";

let host;
before(async () => { host = await StudioHost.start(); });
after(async () => { await host.stop(); });

function readSong(file) {
  return JSON.parse(fs.readFileSync(file, "utf8"));
}

const trackOf = (state, id) => state.tracks.find((t) => t.id === id);
const clipOf = (state, trackId, clipId) => (trackOf(state, trackId)?.clips || []).find((c) => c.id === clipId);

// A new MIDI clip made by double-clicking the empty lane inside its second bar.
async function addClip(page, trackId) {
  const since = host.markState();
  const at = await lanePoint(page, trackId, 5.5);
  await page.mouse.dblclick(at.x, at.y);
  const state = await host.waitForState("tracks", (p) => (trackOf(p, trackId)?.clips || []).length === 1, since);
  const clip = trackOf(state, trackId).clips[0];
  assert.deepEqual([clip.start, clip.length, clip.notes.length], [4, 4, 0], "one empty bar from the bar clicked");
  await page.waitForFunction((id) => Hub.arrange.model().clips.some((c) => c.clipId === id), clip.id);
  return clip.id;
}

async function saveAs(page, file) {
  const dialogs = host.markDialog();
  const since = host.markState();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSongAs']");
  const chooser = await host.waitForDialog("chooser", () => true, dialogs);
  assert.equal(chooser.save, true);
  host.choose(file);
  await host.waitForState("song", (p) => p.path === file && p.changed === false, since);
  return readSong(file);
}

test("a clip made in the arrangement, with notes drawn and one undone in the piano roll, is the song saved", async () => {
  const page = await host.open();
  const trackId = (await host.newSongWithTrack(page, "Roll Sketch")).id;
  const clipId = await addClip(page, trackId);

  // A double-click on the clip opens it in the piano roll.
  const clipAt = await lanePoint(page, trackId, 6);
  await page.mouse.dblclick(clipAt.x, clipAt.y);
  await page.waitForFunction((id) => Hub.editor.isOpen() && Hub.editor.clip().clipId === id, clipId);
  assert.deepEqual(await page.evaluate(() => Hub.editor.clip()), { trackId, clipId, start: 4, length: 4, offset: 0 });

  // Three notes drawn with the draw tool, each click one edit the program takes.
  await page.click(".piano-roll [data-tool='draw']");
  // Pitches a few rows under the top of the grid the roll shows.
  const top = await page.evaluate(() => Hub.editor.geometry().top);
  const drawn = [[top - 2, 4.1], [top - 5, 5.1], [top - 7, 6.6]];
  const grid = await page.locator(".piano-roll canvas").boundingBox();
  for (let i = 0; i < drawn.length; ++i) {
    const [pitch, q] = drawn[i];
    const at = await page.evaluate(([a, b]) => Hub.editor.pointOf(a, b), [q, pitch]);
    assert.ok(at.y > grid.y && at.y < grid.y + grid.height && at.x < grid.x + grid.width, `${pitch} at ${q} is on the grid`);
    const since = host.markState();
    await page.mouse.click(at.x, at.y);
    await host.waitForState("tracks", (p) => clipOf(p, trackId, clipId)?.notes.length === i + 1, since);
    await host.waitForState("song", (p) => p.undo === "Add Note", since);
  }
  const notes = clipOf(host.lastState("tracks"), trackId, clipId).notes;
  assert.deepEqual(notes.map((n) => [n[0], n[1], n[2]]), [[top - 2, 0, 0.25], [top - 5, 1, 0.25], [top - 7, 2.5, 0.25]],
    "each note on the sixteenth before the click, in the clip's own time");

  // One undo from the keyboard takes the last note away, on the page too.
  const since = host.markState();
  await page.keyboard.press("Control+z");
  await host.waitForState("tracks", (p) => clipOf(p, trackId, clipId)?.notes.length === 2, since);
  await page.waitForFunction(() => Hub.editor.notes().length === 2);
  assert.deepEqual(await page.evaluate(() => Hub.editor.notes().map((n) => n.p)), [top - 2, top - 5]);

  // Save As through the program's chooser; the file holds the track, the clip and the two notes.
  const file = path.join(host.home, "Sketches", "Roll Sketch.tksong");
  const saved = await saveAs(page, file);
  assert.deepEqual(saved.tracks.map((t) => [t.kind, t.clips.length]), [["instrument", 0], ["instrument", 1]]);
  const clip = saved.tracks[1].clips[0];
  assert.deepEqual([clip.start, clip.length, clip.offset], [4, 4, 0]);
  assert.deepEqual(clip.notes.map((n) => n.slice(0, 4)), [[top - 2, 0, 0.25, 100], [top - 5, 1, 0.25, 100]]);

  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a clip dragged along its lane is saved at its new start", async () => {
  const page = await host.open();
  const trackId = (await host.newSongWithTrack(page, "Clip Move")).id;
  const clipId = await addClip(page, trackId);
  const file = (await host.waitForState("song", (p) => p.name === "Clip Move")).path;

  let since = host.markState();
  await page.keyboard.press("Control+s");
  await host.waitForState("song", (p) => p.changed === false && p.path === file, since);
  assert.equal(readSong(file).tracks[1].clips[0].start, 4);

  // Dragged two bars later by its middle: one move the program takes, and
  // the arrangement draws the clip there.
  const from = await lanePoint(page, trackId, 6);
  const to = await lanePoint(page, trackId, 14);
  since = host.markState();
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 6; ++i) await page.mouse.move(from.x + (to.x - from.x) * i / 6, from.y);
  await page.mouse.up();
  await host.waitForState("tracks", (p) => clipOf(p, trackId, clipId)?.start === 12, since);
  await host.waitForState("song", (p) => p.undo === "Move Clip" && p.changed === true, since);
  const x = await page.evaluate(() => Hub.arrange.xOf(12));
  await page.waitForFunction(([id, left]) => Hub.arrange.model().clips.some((c) => c.clipId === id && c.x === left), [clipId, x]);

  // Saved from the File menu: the focus is still in the editor's fields, which keep their keys.
  since = host.markState();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSong']");
  await host.waitForState("song", (p) => p.changed === false && p.path === file, since);
  const clips = readSong(file).tracks[1].clips;
  assert.deepEqual(clips.map((c) => [c.start, c.length]), [[12, 4]]);

  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an imported WAV's gain and fade-in set in the audio editor are the song saved", async () => {
  const page = await host.open();
  const file = (await host.newSong(page, "Tape Edit")).path;

  // An audio track from the track list's bar, and two seconds of sine imported into it at bar 2.
  let since = host.markState();
  await page.click("#track-panel .add-audio");
  const track = (await host.waitForState("tracks", (p) => p.tracks.some((t) => t.kind === "audio"), since)).tracks.find((t) => t.kind === "audio");
  const wav = path.join(host.home, "Takes", "tone.wav");
  fs.mkdirSync(path.dirname(wav), { recursive: true });
  execFileSync("sox", ["-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440", "vol", "0.5"]);
  since = host.markState();
  await page.evaluate(([f, id]) => Hub.send("importAudio", { file: f, trackId: id, start: 4 }), [wav, track.id]);
  const imported = await host.waitForState("tracks", (p) => (trackOf(p, track.id)?.clips || []).length === 1, since);
  const clip = trackOf(imported, track.id).clips[0];
  assert.equal(clip.audioFile, wav);
  assert.equal(clip.start, 4);
  assert.ok(Math.abs(clip.audioLength - 2) < 1e-6, "the clip holds the whole file");
  assert.deepEqual([clip.gain, clip.fadeIn], [0, 0]);

  // A double-click on the clip, once the arrangement draws it, opens it in the audio editor.
  await page.waitForFunction((id) => Hub.arrange.model().clips.some((c) => c.clipId === id), clip.id);
  const at = await lanePoint(page, track.id, 5);
  await page.mouse.dblclick(at.x, at.y);
  await page.waitForFunction(() => Hub.audioEditor.isOpen());
  await page.waitForFunction(() => document.querySelector(".audio-editor .editor-title").textContent === "tone");

  // Gain and fade-in typed into its fields: one edit each.
  const fields = [["gain", "-4.5", (c) => c.gain === -4.5, "Clip Gain"], ["fadeIn", "0.25", (c) => c.fadeIn === 0.25, "Fade In"]];
  for (const [name, value, passes, label] of fields) {
    since = host.markState();
    await page.fill(`.audio-editor input[name='${name}']`, value);
    await page.press(`.audio-editor input[name='${name}']`, "Tab");
    await host.waitForState("tracks", (p) => passes(clipOf(p, track.id, clip.id) || {}), since);
    await host.waitForState("song", (p) => p.undo === label, since);
  }
  const edited = clipOf(host.lastState("tracks"), track.id, clip.id);
  assert.deepEqual([edited.gain, edited.fadeIn, edited.fadeOut], [-4.5, 0.25, 0], "each field leaves the others");

  // Saved from the File menu: the focus is still in the editor's fields, which keep their keys.
  since = host.markState();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='saveSong']");
  await host.waitForState("song", (p) => p.changed === false && p.path === file, since);
  const saved = readSong(file).tracks.find((t) => t.kind === "audio").clips;
  assert.equal(saved.length, 1);
  assert.deepEqual([saved[0].audioFile, saved[0].start, saved[0].gain, saved[0].fadeIn, saved[0].fadeOut], [wav, 4, -4.5, 0.25, 0]);

  assert.deepEqual(page.errors, []);
  await page.close();
});
