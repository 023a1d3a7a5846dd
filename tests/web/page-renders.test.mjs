// The render windows: Export Mixdown and Export Stems, the Mastering
// Assistant and Split into Stems, each from its window to the event the
// program gets, and from the program's state back to the window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, twoTracks, channel } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

const dialogGone = (page, name) => page.waitForFunction((n) => !document.querySelector(`#dialogs .dialog.${n}`), name);

test("Export Mixdown sends the choices made in its window, from the File menu", async () => {
  const page = await host.open({ tracks: twoTracks({ masteringOn: true }) });
  await page.click("#menubar button[data-menu='file']");
  await page.click(".menu-item[data-command='exportMixdown']");
  const dialog = page.locator("#dialogs .dialog.export-mixdown");
  await dialog.waitFor();
  assert.equal(await dialog.locator("input[name='name']").inputValue(), "Untitled");
  assert.equal(await dialog.locator("input[name='folder']").inputValue(), "/home/u/Documents/Velmor/Mixdown");

  await dialog.locator("input[name='name']").fill("  Demo ");
  await dialog.locator("select[name='format']").selectOption("flac");
  assert.deepEqual(await dialog.locator("select[name='bits'] option").evaluateAll((o) => o.map((x) => x.value)), ["16", "24"]);
  await dialog.locator("select[name='bits']").selectOption("16");
  await dialog.locator("select[name='rate']").selectOption("44100");
  await dialog.locator("select[name='range']").selectOption("loop");
  await dialog.locator("input[name='tail']").fill("3.5");
  await dialog.locator("select[name='mastering']").selectOption("both");
  await dialog.locator("input[name='reveal']").check();

  // The folder button asks the program; its answer fills the folder in.
  const since = host.mark();
  await dialog.locator("button.browse").click();
  assert.deepEqual(await host.waitFor("chooseMixdownFolder", () => true, since), { folder: "/home/u/Documents/Velmor/Mixdown" });
  host.emit("mixdownFolder", { path: "/home/u/Music/Out" });
  await page.waitForFunction(() => document.querySelector(".export-mixdown input[name='folder']").value === "/home/u/Music/Out");

  await dialog.locator("button[data-action='export']").click();
  const sent = await host.waitFor("exportMixdown", () => true, since);
  assert.deepEqual(sent, {
    name: "Demo", folder: "/home/u/Music/Out", format: "flac", bits: 16, kbps: 320, rate: 44100,
    tail: 3.5, range: "loop", reveal: true, mastering: "both",
  });
  assert.equal("stems" in sent, false);

  // The choices are kept with the song for the next export.
  const view = await host.waitFor("songView", (p) => p.view && p.view.mixdown, since);
  assert.equal(view.view.mixdown.format, "flac");
  await page.evaluate(() => { document.querySelector(".export-progress button[data-action='cancel']").click(); });
  await page.evaluate(() => Hub.run("exportMixdown"));
  const again = page.locator("#dialogs .dialog.export-mixdown");
  assert.equal(await again.locator("select[name='format']").inputValue(), "flac");
  assert.equal(await again.locator("select[name='range']").inputValue(), "loop");
  assert.equal(await again.locator("input[name='folder']").inputValue(), "/home/u/Music/Out");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("MP3 asks for a bit rate, and Main's mastering is offered only while it is on", async () => {
  const page = await host.open({ tracks: twoTracks({ masteringOn: false }) });
  await page.evaluate(() => Hub.run("exportMixdown"));
  const dialog = page.locator("#dialogs .dialog.export-mixdown");
  await dialog.waitFor();
  assert.equal(await dialog.locator("select[name='mastering']").isVisible(), false);
  assert.equal(await dialog.locator("select[name='kbps']").isVisible(), false);
  await dialog.locator("select[name='format']").selectOption("mp3");
  assert.equal(await dialog.locator("select[name='bits']").isVisible(), false);
  await dialog.locator("select[name='kbps']").selectOption("192");
  const since = host.mark();
  await dialog.locator("button[data-action='export']").click();
  const sent = await host.waitFor("exportMixdown", () => true, since);
  assert.equal(sent.format, "mp3");
  assert.equal(sent.kbps, 192);
  assert.equal(sent.range, "song");
  await page.close();
});

test("Export Stems sends the chosen channels, and refuses none without the main mix", async () => {
  const tracks = twoTracks({ busChannels: [channel(4, 0, "Drum Bus", "bus")] });
  const page = await host.open({ tracks });
  await page.evaluate(() => Hub.run("exportStems"));
  const dialog = page.locator("#dialogs .dialog.export-mixdown");
  await dialog.waitFor();
  const labels = await dialog.locator(".export-channel").allTextContents();
  assert.deepEqual(labels, ["Piano", "Vocal", "Drum Bus", "Reverb"]);

  // Nothing chosen and no main mix: the window says so and sends nothing.
  for (const id of ["1", "2"]) await dialog.locator(`input[data-channel='${id}']`).uncheck();
  const since = host.mark();
  await dialog.locator("button[data-action='export']").click();
  await page.waitForFunction(() => document.querySelector(".export-error").textContent !== "");
  assert.equal(await dialog.locator(".export-error").textContent(), "Choose at least one channel to export.");
  assert.equal(host.of("exportMixdown", since).length, 0);

  await dialog.locator("input[data-channel='2']").check();
  await dialog.locator("input[data-channel='4']").check();
  await dialog.locator("input[name='main']").check();
  await dialog.locator("button[data-action='export']").click();
  const sent = await host.waitFor("exportMixdown", () => true, since);
  assert.deepEqual(sent.stems, [2, 4]);
  assert.equal(sent.main, true);
  await page.close();
});

test("\"mixdown\" drives the progress window: running, cancel, done, failed", async () => {
  const page = await host.open();
  const progress = page.locator("#dialogs .dialog.export-progress");

  // A running render the page didn't start (the AI's) shows its progress too.
  host.emit("mixdown", { state: "running", file: "/m/Demo.wav", name: "Demo.wav", progress: 0, error: "" });
  await progress.waitFor();
  host.emit("mixdown", { state: "running", file: "", name: "", progress: 0.42, error: "" });
  await page.waitForFunction(() => document.querySelector(".export-progress progress").value > 0.41);
  assert.equal(await progress.locator(".export-status").textContent(), "42%");

  const since = host.mark();
  await progress.locator("button[data-action='cancel']").click();
  await host.waitFor("cancelMixdown", () => true, since);
  assert.equal(await progress.isVisible(), true, "the window waits for the render to stop");
  host.emit("mixdown", { state: "cancelled", file: "/m/Demo.wav", name: "Demo.wav", progress: 0, error: "" });
  await dialogGone(page, "export-progress");

  const cases = [
    [{ state: "done", file: "/m/Demo(2).wav", name: "Demo(2).wav", progress: 1, error: "" }, "Exported Demo(2).wav"],
    [{ state: "failed", file: "/m/Demo.wav", name: "Demo.wav", progress: 0, error: "Open an audio device first: the mixdown renders at its sample rate." },
      "Open an audio device first: the mixdown renders at its sample rate."],
  ];
  for (const [end, text] of cases) {
    host.emit("mixdown", { state: "running", file: "/m/Demo.wav", name: "Demo.wav", progress: 0, error: "" });
    await progress.waitFor();
    host.emit("mixdown", end);
    await page.waitForFunction((s) => document.querySelector(".export-progress").dataset.state === s, end.state);
    assert.equal(await progress.locator(".export-status").textContent(), text);
    const closeAt = host.mark();
    await progress.locator("button[data-action='cancel']").click();
    await dialogGone(page, "export-progress");
    assert.equal(host.of("cancelMixdown", closeAt).length, 0, "closing an ended export cancels nothing");
  }

  // Set aside with Escape, the render goes on out of sight and a notice says when it's done.
  host.emit("mixdown", { state: "running", file: "/m/Song.wav", name: "Song.wav", progress: 0.1, error: "" });
  await progress.waitFor();
  await progress.locator("button[data-action='cancel']").press("Escape");
  await dialogGone(page, "export-progress");
  host.emit("mixdown", { state: "running", file: "", name: "", progress: 0.5, error: "" });
  host.emit("mixdown", { state: "done", file: "/m/Song.wav", name: "Song.wav", progress: 1, error: "" });
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".toast")).some((t) => t.textContent === "Exported Song.wav"));
  assert.equal(await progress.count(), 0);
  await page.close();
});

test("the Mastering Assistant sends the choice, shows both stages, cancels and shows the result", async () => {
  const page = await host.open();
  const since = host.mark();
  await page.click("#menubar button[data-menu='file']");
  await page.click(".menu-item[data-command='masteringAssistant']");
  const win = page.locator("#dialogs .dialog.mastering");
  await win.waitFor();
  await host.waitFor("masteringState", () => true, since);
  assert.equal(await win.locator(".master-listen").isVisible(), false);

  await win.locator("input[name='master-loudness'][value='loud']").check();
  await win.locator("input[name='master-character'][value='warm']").check();
  await win.locator("button[data-action='master']").click();
  assert.deepEqual(await host.waitFor("masterSong", () => true, since), { loudness: "loud", character: "warm" });

  // Rendering is the first half of the bar, listening the second.
  for (const [state, p, whole] of [["rendering", 0.5, 0.25], ["analysing", 0.5, 0.75]]) {
    host.emit("mastering", { state, progress: p, error: "", insertId: 0 });
    await page.waitForFunction(([s]) => document.querySelector(".dialog.mastering").dataset.state === s, [state]);
    assert.ok(Math.abs(await win.locator("progress").evaluate((b) => b.value) - whole) < 1e-6);
    assert.equal(await win.locator("button[data-action='master']").isDisabled(), true);
  }
  await win.locator("button[data-action='cancel']").click();
  await host.waitFor("cancelMastering", () => true, since);
  assert.equal(await win.isVisible(), true);

  const result = {
    loudness: "loud", character: "warm", target: -9, ceiling: -1, beforeLufs: -18.3, beforePeak: -2.1,
    afterLufs: -9.2, afterPeak: -1, eq: [1.5, -0.5, 0, 1, 2], compression: 2.5, limiting: 3.1, when: 1760000000000,
  };
  host.emit("mastering", { state: "done", progress: 1, error: "", insertId: 7, result, original: false, sameLoudness: true });
  await page.waitForFunction(() => document.querySelector(".dialog.mastering").dataset.state === "done");
  const cells = await win.locator(".master-numbers td").allTextContents();
  assert.deepEqual(cells, ["-18.3", "-9.2", "-2.1", "-1.0"]);
  assert.deepEqual(await win.locator(".master-band span:last-child").allTextContents(), ["+1.5 dB", "-0.5 dB", "0.0 dB", "+1.0 dB", "+2.0 dB"]);
  assert.equal(await win.locator("input[name='sameLoudness']").isChecked(), true);

  const listenAt = host.mark();
  await win.locator("input[name='original']").check();
  assert.deepEqual(await host.waitFor("masteringListen", () => true, listenAt), { original: true, sameLoudness: true });

  host.emit("mastering", { state: "failed", progress: 0, error: "Main is muted: unmute it, so the song can be heard.", insertId: 0 });
  await page.waitForFunction(() => document.querySelector(".dialog.mastering").dataset.state === "failed");
  assert.equal(await win.locator(".master-status").textContent(), "Main is muted: unmute it, so the song can be heard.");
  assert.equal(await win.locator(".master-result").isVisible(), false);
  await win.locator("button[data-action='cancel']").click();
  await dialogGone(page, "mastering");

  // The program opens the window itself after mastering a file.
  host.emit("masteringOpen", {});
  await win.waitFor();
  await page.close();
});

test("Split into Stems sends the clip and the stems, follows the download and the split, and cancels", async () => {
  const clip = { id: 7, start: 4, length: 8, audioFile: "/s/Media/take.wav", fileName: "take.wav", name: "Take 1", audioOffset: 0, audioLength: 4 };
  const tracks = twoTracks({
    selected: 2,
    tracks: [
      channel(1, 1, "Piano", "instrument"),
      channel(2, 2, "Vocal", "audio", { clips: [clip] }),
      channel(5, 3, "Guitar", "audio", { clips: [Object.assign({}, clip, { id: 9, name: "Riff" })] }),
    ],
  });
  const page = await host.open({ tracks });
  const since = host.mark();
  await page.evaluate(() => Hub.run("splitStems"));
  const win = page.locator("#dialogs .dialog.split-stems");
  await win.waitFor();
  await host.waitFor("stemsState", () => true, since);
  assert.deepEqual(await win.locator("select[name='clip'] option").allTextContents(), ["Vocal: Take 1", "Guitar: Riff"]);

  host.emit("stems", { state: "idle", progress: 0, error: "", modelReady: false, sixReady: false, downloadMb: 98, problem: "", trackId: 0, clipId: 0, stems: [] });
  await page.waitForFunction(() => document.querySelector(".stems-note").textContent.includes("98 MB"));
  await win.locator("select[name='clip']").selectOption("5:9");
  await win.locator("input[name='stem'][value='other']").uncheck();
  await win.locator("input[name='stem'][value='guitar']").check();
  assert.match(await win.locator(".stems-note").textContent(), /110 MB/);
  await win.locator("input[name='muteOriginal']").uncheck();
  await win.locator("button[data-action='split']").click();
  assert.deepEqual(await host.waitFor("splitStems", () => true, since),
    { trackId: 5, clipId: 9, stems: ["vocals", "drums", "bass", "guitar"], muteOriginal: false });

  const base = { error: "", modelReady: false, sixReady: false, downloadMb: 110, problem: "", trackId: 5, clipId: 9, stems: ["vocals", "drums", "bass", "guitar"] };
  const steps = [
    [{ state: "downloading", progress: 0.3 }, "Downloading the model… 30%"],
    [{ state: "splitting", progress: 0.64 }, "Splitting… 64%"],
  ];
  for (const [s, text] of steps) {
    host.emit("stems", Object.assign({}, base, s));
    await page.waitForFunction((t) => document.querySelector(".stems-status").textContent === t, text);
    assert.equal(await win.locator("button[data-action='split']").isDisabled(), true);
  }
  await win.locator("button[data-action='cancel']").click();
  await host.waitFor("cancelStems", () => true, since);

  const ends = [
    [{ state: "done", progress: 1, trackIds: [10, 11, 12, 13] }, "4 stems are on new tracks."],
    [{ state: "failed", progress: 0, error: "Select an audio clip to split into stems." }, "Select an audio clip to split into stems."],
    [{ state: "cancelled", progress: 0 }, "Stopped."],
  ];
  for (const [s, text] of ends) {
    host.emit("stems", Object.assign({}, base, s));
    await page.waitForFunction((t) => document.querySelector(".stems-status").textContent === t, text);
    assert.equal(await win.locator("button[data-action='split']").isDisabled(), false);
  }
  await win.locator("button[data-action='cancel']").click();
  await dialogGone(page, "split-stems");
  await page.close();
});

test("Split into Stems starts on the current track's clip and says when the song has no audio clip", async () => {
  const clip = (id, name) => ({ id, start: 0, length: 8, audioFile: "/s/" + name + ".wav", fileName: name + ".wav", name });
  const tracks = twoTracks({
    selected: 5,
    tracks: [
      channel(2, 1, "Vocal", "audio", { clips: [clip(7, "Verse")] }),
      channel(5, 2, "Bass", "audio", { clips: [clip(9, "Line")] }),
    ],
  });
  let page = await host.open({ tracks });
  await page.evaluate(() => Hub.selection.set([5]));
  await page.evaluate(() => Hub.run("splitStems"));
  assert.equal(await page.locator(".split-stems select[name='clip']").inputValue(), "5:9");
  await page.close();

  page = await host.open();
  await page.evaluate(() => Hub.run("splitStems"));
  const win = page.locator("#dialogs .dialog.split-stems");
  await win.waitFor();
  assert.equal(await win.locator(".empty").textContent(), "There's no audio clip in the song to split.");
  assert.equal(await win.locator("button[data-action='split']").isDisabled(), true);
  await page.close();
});

test("with their windows closed, the ends of mastering and splitting show as notices", async () => {
  const page = await host.open();
  const cases = [
    ["mastering", { state: "done", progress: 1, error: "", insertId: 4, result: {} }, "The Mastering Assistant put its master on Main."],
    ["mastering", { state: "failed", progress: 0, error: "The song is empty: there's nothing to master.", insertId: 0 }, "The song is empty: there's nothing to master."],
    ["stems", { state: "done", progress: 1, error: "", trackIds: [8], stems: ["vocals"] }, "One stem is on a new track."],
    ["stems", { state: "failed", progress: 0, error: "Not while recording.", stems: [] }, "Not while recording."],
  ];
  for (const [id, payload, text] of cases) {
    host.emit(id, payload);
    await page.waitForFunction((t) => Array.from(document.querySelectorAll(".toast")).some((n) => n.textContent === t), text);
  }
  assert.equal(await page.locator("#dialogs .dialog").count(), 0);
  await page.close();
});
