// The audio editor: the fine waveform drawn from "audioPeaksFine", gain,
// fades and envelopes sent as "clipEdits", the strip-silence preview drawn
// from "silenceAreas", transients, and the audio operations' jobs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, twoTracks, channel } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

const file = "/home/u/Songs/Media/take <1>.wav";

function audioClip(overrides = {}) {
  return Object.assign({
    id: 9, start: 0, length: 8, offset: 0, recording: false, notes: [],
    audioFile: file, fileName: "take <1>", audioOffset: 0.5, audioLength: 3, gain: -3, fadeIn: 0.3, fadeOut: 0.5,
    missing: false, envelopes: [{ key: "gain", points: [[1, 0], [2, -12], [3, 0]] }],
  }, overrides);
}

function withAudio(clip) {
  return twoTracks({
    selected: 2,
    tracks: [
      channel(1, 1, "Piano", "instrument"),
      channel(2, 2, "Vocal", "audio", { mono: true, sources: [], clips: [clip] }),
    ],
  });
}

// Four seconds at 48 kHz in runs of 64: loud for two seconds, then silent.
function peaks() {
  const list = [];
  for (let i = 0; i < 3000; ++i) list.push(i < 1500 ? 127 : 0, i < 1500 ? -127 : 0);
  return { file, rate: 48000, bucket: 64, peaks: list };
}

// Opened as the arrangement opens it, or by the command on the selected track.
async function openEditor(tracks, byCommand = false) {
  const page = await host.open({ tracks });
  const since = host.mark();
  if (byCommand) host.emit("runCommand", { command: "openEditor" });
  else await page.evaluate(() => Hub.emit("clipOpen", { track: 2, clip: 9, kind: "audio" }));
  const asked = await host.waitFor("audioPeaksFine", () => true, since);
  assert.deepEqual(asked, { file });
  await page.waitForFunction(() => Hub.audioEditor.isOpen());
  return page;
}

const pointOf = (page, t, value) => page.evaluate(([a, b]) => Hub.audioEditor.pointOf(a, b === null ? undefined : b), [t, value === undefined ? null : value]);
const near = (a, b, within, what) => assert.ok(Math.abs(a - b) <= within, `${what}: ${a} is not near ${b}`);

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

test("the fine waveform is drawn from \"audioPeaksFine\" over the clip's stretch of its file", async () => {
  const page = await openEditor(withAudio(audioClip()));
  assert.equal(await page.textContent(".audio-editor .editor-title"), "take <1>");
  assert.equal(await page.evaluate(() => Hub.audioEditor.drawn().peaks), false);

  // Peaks of another file change nothing here.
  host.emit("audioPeaksFine", Object.assign(peaks(), { file: "/elsewhere.wav" }));
  host.emit("audioPeaksFine", peaks());
  await page.waitForFunction(() => Hub.audioEditor.drawn().peaks);
  await page.evaluate(() => Hub.audioEditor.redraw());

  // A column in the loud second and one in the silent part, a little above
  // the middle line: the first is the accent, the second the background.
  const colours = await page.evaluate(() => {
    const g = Hub.audioEditor.geometry();
    const canvas = document.querySelector(".audio-editor canvas");
    const box = canvas.getBoundingClientRect();
    const c = canvas.getContext("2d");
    const ratio = window.devicePixelRatio || 1;
    const y = Math.round(((g.top + g.bottom) / 2 - (g.bottom - g.top) * 0.2) * ratio);
    const at = (t) => Array.from(c.getImageData(Math.round((Hub.audioEditor.pointOf(t).x - box.left) * ratio), y, 1, 1).data.slice(0, 3));
    return { loud: at(1.2), quiet: at(2.6), background: Array.from(c.getImageData(2, y, 1, 1).data.slice(0, 3)) };
  });
  assert.deepEqual(colours.loud, [0x25, 0x98, 0x4d]);
  assert.notDeepEqual(colours.quiet, colours.loud);
  const columns = await page.evaluate(() => Hub.audioEditor.drawn().columns);
  const width = await page.evaluate(() => { const g = Hub.audioEditor.geometry(); return g.right - g.left; });
  near(columns, width, 2, "the waveform spans the clip");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("gain, fades and envelope points are each one \"clipEdits\"", async () => {
  const page = await openEditor(withAudio(audioClip()), true);
  assert.equal(await page.locator(".piano-roll:not([hidden])").count(), 0);
  const start = host.mark();
  const edits = () => host.of("clipEdits", start);

  await page.fill(".audio-editor input[name='gain']", "-6");
  await page.press(".audio-editor input[name='gain']", "Tab");
  const gain = await host.waitFor("clipEdits", () => true, start);
  assert.deepEqual(gain, { edits: [{ op: "audio", trackId: 2, clipId: 9, gain: -6, fadeIn: 0.3, fadeOut: 0.5 }], label: "Clip Gain" });

  // The fade-in handle dragged to a second into the clip.
  let since = host.mark();
  await drag(page, await pointOf(page, 0.8), await pointOf(page, 1.5));
  const fadeIn = await host.waitFor("clipEdits", () => true, since);
  assert.equal(fadeIn.label, "Fade In");
  const fadeEdit = fadeIn.edits[0];
  assert.deepEqual([fadeEdit.op, fadeEdit.trackId, fadeEdit.clipId, fadeEdit.gain, fadeEdit.fadeOut], ["audio", 2, 9, -6, 0.5]);
  near(fadeEdit.fadeIn, 1, 0.01, "fade in");

  // A fade-out typed too long for what the fade-in leaves.
  since = host.mark();
  await page.fill(".audio-editor input[name='fadeOut']", "4");
  await page.press(".audio-editor input[name='fadeOut']", "Tab");
  const fadeOut = await host.waitFor("clipEdits", () => true, since);
  assert.equal(fadeOut.label, "Fade Out");
  near(fadeOut.edits[0].fadeIn + fadeOut.edits[0].fadeOut, 3, 1e-9, "the fades fill the clip at most");

  // The volume envelope: add, move and remove a point.
  await page.selectOption(".audio-editor select[name='envelope']", "gain");
  since = host.mark();
  const spot = await pointOf(page, 1.5, -6);
  await page.mouse.click(spot.x, spot.y);
  const added = await host.waitFor("clipEdits", () => true, since);
  assert.equal(added.label, "Add Envelope Point");
  const addEdit = added.edits[0];
  assert.deepEqual([addEdit.op, addEdit.trackId, addEdit.clipId, addEdit.key, addEdit.points.length], ["envelope", 2, 9, "gain", 4]);
  assert.deepEqual(addEdit.points[0], [1, 0]);
  near(addEdit.points[1][0], 1.5, 0.01, "new point's time");
  near(addEdit.points[1][1], -6, 1, "new point's level");
  assert.deepEqual(addEdit.points.slice(2), [[2, -12], [3, 0]]);

  since = host.mark();
  await drag(page, await pointOf(page, 2, -12), await pointOf(page, 2.5, -20));
  const moved = await host.waitFor("clipEdits", () => true, since);
  assert.equal(moved.label, "Move Envelope Point");
  near(moved.edits[0].points[2][0], 2.5, 0.01, "moved time");
  near(moved.edits[0].points[2][1], -20, 1, "moved level");

  since = host.mark();
  const first = await pointOf(page, 1, 0);
  await page.mouse.dblclick(first.x, first.y);
  const removed = await host.waitFor("clipEdits", () => true, since);
  assert.equal(removed.label, "Remove Envelope Point");
  assert.equal(removed.edits[0].points.length, 3);
  assert.ok(removed.edits[0].points.every((p) => p[0] !== 1));

  // The program's answer redraws the editor: the new gain shows.
  host.emit("tracks", withAudio(audioClip({ gain: 4.5 })));
  await page.waitForFunction(() => document.querySelector(".audio-editor input[name='gain']").value === "4.5");
  assert.deepEqual(edits().map((e) => e.label), ["Clip Gain", "Fade In", "Fade Out", "Add Envelope Point", "Move Envelope Point", "Remove Envelope Point"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a typed edit stays while the program's answers to earlier edits are on their way", async () => {
  const page = await openEditor(withAudio(audioClip()), true);
  const type = async (name, value) => {
    const since = host.mark();
    await page.fill(`.audio-editor input[name='${name}']`, value);
    await page.press(`.audio-editor input[name='${name}']`, "Tab");
    return (await host.waitFor("clipEdits", () => true, since)).edits[0];
  };
  const field = (name) => page.$eval(`.audio-editor input[name='${name}']`, (n) => n.value);
  // The page's clock stands still, so however slowly the test runs, the
  // edits stay new.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);

  // The gain typed, then the song as it was before it comes: the field keeps
  // the new gain, and the fade typed next carries it.
  await type("gain", "-6");
  await host.emitState(page, "tracks", withAudio(audioClip()));
  assert.equal(await field("gain"), "-6");
  const fade = await type("fadeOut", "1");
  assert.deepEqual([fade.gain, fade.fadeIn, fade.fadeOut], [-6, 0.3, 1]);

  // Its answer, then a later change of the song's, are taken in.
  host.emit("tracks", withAudio(audioClip({ gain: -6, fadeOut: 1 })));
  host.emit("tracks", withAudio(audioClip({ gain: -6, fadeOut: 1, fadeIn: 0 })));
  await page.waitForFunction(() => document.querySelector(".audio-editor input[name='fadeIn']").value === "0");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("strip silence is previewed from \"silenceAreas\", transients drawn, and the audio operations' job shown", async () => {
  const page = await openEditor(withAudio(audioClip()));
  host.emit("audioPeaksFine", peaks());

  let since = host.mark();
  await page.click(".audio-editor [data-command='audioSilencePreview']");
  const asked = await host.waitFor("silencePreview", () => true, since);
  assert.deepEqual(asked, { trackId: 2, clipId: 9, key: asked.key, silence: { threshold: -50, shortest: 0.15, fade: 0.01 } });
  since = host.mark();
  await page.fill(".audio-editor input[name='threshold']", "-40");
  await page.press(".audio-editor input[name='threshold']", "Tab");
  const again = await host.waitFor("silencePreview", () => true, since);
  assert.equal(again.silence.threshold, -40);
  assert.notEqual(again.key, asked.key);

  // The answer to the older question is too late and is not drawn.
  host.emit("silenceAreas", { trackId: 2, clipId: 9, key: asked.key, areas: [[0.6, 0.9]], silenced: 0.3, length: 3 });
  host.emit("silenceAreas", { trackId: 2, clipId: 9, key: again.key, areas: [[1.2, 1.5], [2.6, 2.9]], silenced: 0.6, length: 3 });
  await page.waitForFunction(() => Hub.audioEditor.drawn().silence.length === 2);
  assert.equal(await page.textContent(".audio-editor .ae-silence-text"), "2 parts, 0.60 of 3.00 s");
  const drawn = await page.evaluate(() => Hub.audioEditor.drawn().silence);
  const left = await page.evaluate(() => document.querySelector(".audio-editor canvas").getBoundingClientRect().left);
  near(drawn[0][0], (await pointOf(page, 1.2)).x - left, 1, "first area's start");
  near(drawn[1][1], (await pointOf(page, 2.9)).x - left, 1, "second area's end");

  since = host.mark();
  await page.click(".audio-editor [data-command='audioStripSilence']");
  const strip = await host.waitFor("clipEdits", () => true, since);
  assert.deepEqual(strip, { edits: [{ op: "stripSilence", trackId: 2, clipId: 9, silence: { threshold: -40, shortest: 0.15, fade: 0.01 } }], label: "Strip Silence" });
  since = host.mark();
  await page.click(".audio-editor [data-command='audioSilenceSetting']");
  const keep = await host.waitFor("clipEdits", () => true, since);
  assert.deepEqual(keep, { edits: [{ op: "silence", trackId: 2, clipId: 9, silence: { threshold: -40, shortest: 0.15, fade: 0.01 } }], label: "Silence Quiet Parts" });

  since = host.mark();
  await page.click(".audio-editor [data-command='audioTransients']");
  const transients = await host.waitFor("transients", () => true, since);
  assert.deepEqual(transients, { trackId: 2, clipId: 9, key: transients.key, sensitivity: 0.5 });
  host.emit("transients", { trackId: 2, clipId: 9, key: transients.key, times: [0.75, 1.55, 2.3, 9] });
  await page.waitForFunction(() => Hub.audioEditor.drawn().transients.length === 3);

  // An audio operation and its job: progress, cancel, and the failure's sentence.
  since = host.mark();
  await page.click(".audio-editor [data-command='audioNormalize']");
  assert.deepEqual(await host.waitFor("audioOp", () => true, since), { op: "normalize", trackId: 2, clipId: 9 });
  since = host.mark();
  await page.fill(".audio-editor input[name='pitch']", "3");
  await page.press(".audio-editor input[name='pitch']", "Tab");
  assert.deepEqual(await host.waitFor("audioOp", () => true, since), { op: "pitch", trackId: 2, clipId: 9, semitones: 3 });
  assert.equal(await page.locator(".audio-editor [data-command='audioOriginal']").isDisabled(), true, "the clip plays its original already");
  host.emit("audioJob", { state: "working", op: "normalize", progress: 0.4, error: "", trackId: 2, clipId: 9 });
  await page.waitForSelector(".audio-editor .ae-job:not([hidden])");
  assert.equal(await page.textContent(".audio-editor .ae-job-text"), "Normalizing… 40%");
  since = host.mark();
  await page.click(".audio-editor .ae-job button[data-action='audioCancel']");
  await host.waitFor("audioCancel", () => true, since);
  host.emit("audioJob", { state: "failed", op: "normalize", progress: 0, error: "The clip is <b>silent</b>.", trackId: 2, clipId: 9 });
  await page.waitForSelector(".audio-editor .ae-job[hidden]", { state: "attached" });
  await page.waitForFunction(() => Array.from(document.querySelectorAll("#toasts .toast")).some((t) => t.textContent === "The clip is <b>silent</b>."));
  assert.equal(await page.locator("#toasts b").count(), 0);

  // A clip that goes away leaves a sentence, not a stale waveform.
  host.emit("tracks", withAudio(audioClip({ id: 10 })));
  await page.waitForSelector(".audio-editor .editor-empty:not([hidden])");
  assert.deepEqual(page.errors, []);
  await page.close();
});
