// What the user does on the hub page and the events it sends: the transport
// bar, tempo, track headers and selection, the song dialogs and set-up.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, untitledSong, twoTracks, idleStatus, channel, defaultSettings } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function flush(page) {
  const since = host.mark();
  await page.evaluate(() => Hub.send("getSettings", { marker: true }));
  await host.waitFor("getSettings", (p) => p.marker === true, since);
}

async function sends(page, act, id, test = () => true) {
  const since = host.mark();
  await act();
  return host.waitFor(id, test, since);
}

test("the transport buttons send their transport actions", async () => {
  const page = await host.open({ status: idleStatus({ loop: true, metronome: false }) });
  const cases = [
    [".transport-button.to-start", { action: "start" }],
    [".transport-button.play", { action: "toggle" }],
    [".transport-button.stop", { action: "stop" }],
    [".transport-button.record", { action: "record" }],
    [".transport-button.loop", { loop: false }],
    [".transport-button.metronome", { metronome: true }],
  ];
  for (const [selector, payload] of cases) {
    assert.deepEqual(await sends(page, () => page.click(selector), "transport"), payload, selector);
  }
  await page.click("#menubar [data-menu='transport']");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='recordOption.precount']"), "transport"),
    { recordOptions: { precount: true } });
  await page.close();
});

test("tempo steps, typed tempos and the time signature", async () => {
  const page = await host.open({ status: idleStatus({ bpm: 120 }) });
  assert.deepEqual(await sends(page, () => page.click("#tempo-up"), "transport"), { bpm: 121 });
  assert.deepEqual(await sends(page, () => page.click("#tempo-down"), "transport"), { bpm: 120 });
  assert.deepEqual(await sends(page, () => page.click("#tempo-up", { modifiers: ["Shift"] }), "transport"), { bpm: 120.1 });

  const typed = [["98.5", 98.5], ["300", 250], ["5", 20], ["97,25", 97.25]];
  for (const [text, bpm] of typed) {
    await page.fill("#tempo-bpm", text);
    assert.deepEqual(await sends(page, () => page.press("#tempo-bpm", "Enter"), "transport"), { bpm }, text);
  }
  await page.fill("#tempo-bpm", "fast");
  await page.press("#tempo-bpm", "Enter");
  await flush(page);
  assert.notEqual(await page.inputValue("#tempo-bpm"), "fast");

  await page.fill("#signature-numerator", "7");
  assert.deepEqual(await sends(page, () => page.press("#signature-numerator", "Tab"), "transport"), { numerator: 7, denominator: 4 });
  assert.deepEqual(await sends(page, () => page.selectOption("#signature-denominator", "8"), "transport"), { numerator: 7, denominator: 8 });
  await page.close();
});

test("track header changes go out as trackSettings", async () => {
  const page = await host.open();
  const track = (id) => `#track-list .track[data-id='${id}']`;
  const cases = [
    [`${track(1)} [data-toggle='mute']`, { id: 1, mute: true }],
    [`${track(1)} [data-toggle='solo']`, { id: 1, solo: true }],
    [`${track(2)} [data-toggle='recordArm']`, { id: 2, recordArm: true }],
    [`${track(2)} [data-toggle='monitor']`, { id: 2, monitor: true }],
  ];
  for (const [selector, payload] of cases) {
    assert.deepEqual(await sends(page, () => page.click(selector), "trackSettings"), payload, selector);
  }
  assert.equal(await page.locator(`${track(3)} [data-toggle='recordArm']`).count(), 0, "FX channels have no arm");

  // The fader follows the fader law: 0.52 of its travel is -12 dB.
  const volume = await sends(page, () => page.locator(`${track(1)} input.volume`).fill("520"), "trackSettings");
  assert.equal(volume.id, 1);
  assert.ok(Math.abs(volume.volume - -12) < 1e-9, String(volume.volume));
  const bottom = await sends(page, () => page.locator(`${track(1)} input.volume`).fill("0"), "trackSettings");
  assert.equal(bottom.volume, -72);
  assert.deepEqual(await sends(page, () => page.locator(`${track(2)} input.pan`).fill("-50"), "trackSettings"), { id: 2, pan: -0.5 });

  await page.dblclick(`${track(2)} .name`);
  await page.fill(`${track(2)} input.rename`, "  Lead <i>Vocal</i> ");
  assert.deepEqual(await sends(page, () => page.press(`${track(2)} input.rename`, "Enter"), "trackSettings"), { id: 2, name: "Lead <i>Vocal</i>" });
  await page.dblclick(`${track(1)} .name`);
  await page.press(`${track(1)} input.rename`, "Escape");
  await flush(page);
  assert.equal(host.of("trackSettings").filter((p) => p.id === 1 && "name" in p).length, 0, "Escape keeps the name");

  assert.deepEqual(await sends(page, () => page.click("#master-strip [data-toggle='mute']"), "masterSettings"), { volume: 0, mute: true });
  await page.close();
});

test("the selection: a click selects, Ctrl and Shift build a group, and group actions send its ids", async () => {
  const page = await host.open({
    tracks: twoTracks({ busChannels: [channel(4, 0, "Drums Bus", "bus")] }),
  });
  const track = (id) => `#track-list .track[data-id='${id}']`;
  assert.deepEqual(await sends(page, () => page.click(`${track(2)} .name`), "selectTrack"), { id: 2 });
  await page.click(`${track(1)} .name`, { modifiers: ["Control"] });
  await page.waitForSelector(`${track(1)}.selected`);
  assert.deepEqual(await page.evaluate(() => Hub.selection.get()), [2, 1]);

  const actions = [
    ["removeTracks", "removeTracks", { ids: [2, 1] }],
    ["duplicateTracks", "duplicateTracks", { ids: [2, 1], mode: "full" }],
    ["duplicateTracksBasic", "duplicateTracks", { ids: [2, 1], mode: "basic" }],
    ["copyTracks", "copyTracks", { ids: [2, 1] }],
    ["cutTracks", "cutTracks", { ids: [2, 1] }],
    ["pasteTracks", "pasteTracks", { after: 2 }],
    ["addBus", "addBusChannel", { ids: [1, 2] }],
    ["moveTracksDown", "moveTracks", { ids: [1, 2], before: 4 }],
  ];
  for (const [command, id, payload] of actions) {
    assert.deepEqual(await sends(page, () => page.evaluate((c) => Hub.run(c), command), id), payload, command);
  }
  assert.deepEqual(await sends(page, () => page.keyboard.press("Delete"), "removeTracks"), { ids: [2, 1] });
  host.emit("trackClipboard", { count: 2 });
  await page.waitForFunction(() => Hub.selection.clipboard() === 2);
  await page.click("#menubar [data-menu='track']");
  assert.equal(await page.textContent(".menu [data-command='pasteTracks'] .menu-label"), "Paste 2 Tracks");
  await page.keyboard.press("Escape");

  await page.click(`${track(1)} .name`);
  await page.click(`${track(4)} .name`, { modifiers: ["Shift"] });
  assert.deepEqual(await page.evaluate(() => Hub.selection.get()), [1, 2, 3, 4]);

  // The program's choice of new tracks becomes the selection; tracks that
  // went leave it.
  host.emit("selectTracks", { ids: [3, 99] });
  await page.waitForFunction(() => Hub.selection.get().join() === "3");
  host.emit("tracks", twoTracks({ fxChannels: [], selected: 2 }));
  await page.waitForFunction(() => Hub.selection.get().join() === "2");

  // Dragging moves the selected tracks before or after the row they land on.
  host.emit("tracks", twoTracks({ busChannels: [channel(4, 0, "Drums Bus", "bus")], selected: 1 }));
  await page.waitForSelector(`${track(4)}`);
  await page.click(`${track(1)} .name`);
  const drags = [
    [4, "bottom", { ids: [1], before: 0 }],
    [3, "top", { ids: [1], before: 3 }],
    [2, "bottom", { ids: [1], before: 3 }],
  ];
  for (const [target, half, payload] of drags) {
    const box = await page.locator(track(target)).boundingBox();
    const targetPosition = { x: 40, y: half === "top" ? 4 : box.height - 4 };
    assert.deepEqual(await sends(page, () => page.dragAndDrop(`${track(1)} .name`, track(target), { targetPosition }), "moveTracks"),
      payload, `onto ${target} ${half}`);
  }

  assert.deepEqual(await sends(page, () => page.click("#track-toolbar .add-audio"), "addTrack"), { kind: "audio" });
  assert.deepEqual(await sends(page, () => page.click("#track-toolbar .add-instrument"), "addTrack"), { kind: "instrument" });
  await page.close();
});

test("track options and a track's own menu", async () => {
  const page = await host.open({ settings: defaultSettings({ trackOptions: { showTrackNumbers: true, noOverlap: false } }) });
  await page.click("#track-toolbar .track-options");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='trackOption.showTrackNumbers']"), "setPreference"),
    { trackOptions: { showTrackNumbers: false } });
  await page.click("#track-toolbar .track-options");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='trackOption.noOverlap']"), "setPreference"),
    { trackOptions: { noOverlap: true } });

  await page.click("#track-list .track[data-id='2'] .name", { button: "right" });
  assert.deepEqual(await sends(page, () => page.click(".menu .menu-item:has-text('Freeze')"), "trackFreeze"), { id: 2, on: true });
  await page.click("#track-list .track[data-id='2'] .name", { button: "right" });
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='invertPolarity']"), "trackSettings"), { id: 2, polarity: true });
  await page.keyboard.press("F2");
  await page.fill("#track-list .track[data-id='2'] input.rename", "Lead");
  assert.deepEqual(await sends(page, () => page.keyboard.press("Enter"), "trackSettings"), { id: 2, name: "Lead" });

  // In a group, the menu works on the track it was opened on.
  await page.click("#track-list .track[data-id='1'] .name", { modifiers: ["Control"] });
  await page.click("#track-list .track[data-id='1'] .name", { button: "right" });
  assert.deepEqual(await page.evaluate(() => Hub.selection.get()), [2, 1]);
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='muteTrack']"), "trackSettings"), { id: 1, mute: true });
  await page.click("#track-list .track[data-id='2'] .name", { button: "right" });
  await page.click(".menu .menu-item:has-text('Colour')");
  await page.locator(".track-colour input[type=color]").fill("#12ab9f");
  assert.deepEqual(await sends(page, () => page.click(".track-colour [data-action='ok']"), "trackSettings"), { id: 2, colour: "#12AB9F" });
  await page.close();
});

test("the choir of an audio track is sent whole on each change", async () => {
  const page = await host.open();
  await page.click("#track-list .track[data-id='2'] .name", { button: "right" });
  await page.click(".menu .menu-item:has-text('Choir')");
  await page.waitForSelector(".dialog.choir");
  const first = await sends(page, () => page.click(".choir .add-voice"), "choirSettings");
  assert.equal(first.id, 2);
  assert.equal(first.settings.spread, 0.8);
  assert.equal(first.settings.voices.length, 1);
  assert.deepEqual(first.settings.voices[0], { female: false, character: 0, mode: "scale", interval: 0, octave: 0, level: 0, pan: 0, mute: false, solo: false });

  await page.fill(".choir .voice input[aria-label='Interval']", "12");
  const clamped = await sends(page, () => page.press(".choir .voice input[aria-label='Interval']", "Tab"), "choirSettings");
  assert.equal(clamped.settings.voices[0].interval, 7, "scale steps reach 7 at most");
  const semis = await sends(page, () => page.selectOption(".choir .voice select", "semitones"), "choirSettings");
  assert.equal(semis.settings.voices[0].mode, "semitones");
  const hall = await sends(page, () => page.locator(".choir input[data-key='hall']").evaluate((input) => {
    input.value = "0.5";
    input.dispatchEvent(new Event("input"));
    input.dispatchEvent(new Event("change"));
  }), "choirSettings");
  assert.equal(hall.settings.hall, 0.5);
  assert.equal(hall.settings.voices.length, 1);
  await page.close();
});

test("the song dialogs: new, open and save", async () => {
  const page = await host.open({ song: untitledSong({ welcome: true, recent: [
    { name: "Demo", path: "/songs/Demo/Demo.tksong", exists: true, time: 1765000000000 },
    { name: "Gone", path: "/songs/Gone/Gone.tksong", exists: false, time: 0 },
  ] }) });
  await page.waitForSelector("#start-page:not([hidden])");
  assert.equal(await page.locator(".recent-song[data-path='/songs/Gone/Gone.tksong']").isDisabled(), true);
  assert.deepEqual(await sends(page, () => page.click(".recent-song[data-path='/songs/Demo/Demo.tksong']"), "openSong"),
    { path: "/songs/Demo/Demo.tksong" });
  assert.deepEqual(await sends(page, () => page.click(".start-open"), "openSong"), { path: "" });

  await page.click(".start-new");
  const name = await page.inputValue(".new-song input[name=name]");
  assert.match(name, /^\d{4}-\d{2}-\d{2} ana$/);
  assert.equal(await page.inputValue(".new-song input[name=folder]"), "/home/u/Documents/Velmor/Songs");
  assert.deepEqual(await sends(page, () => page.click(".new-song .choose-folder"), "chooseSongFolder"), { folder: "/home/u/Documents/Velmor/Songs" });
  host.emit("songFolder", { path: "/music/New" });
  await page.waitForFunction(() => document.querySelector(".new-song input[name=folder]").value === "/music/New");
  await page.fill(".new-song input[name=name]", "  Night Drive ");
  await page.fill(".new-song input[name=bpm]", "400");
  await page.fill(".new-song input[name=numerator]", "6");
  await page.selectOption(".new-song select[name=denominator]", "8");
  assert.deepEqual(await sends(page, () => page.click(".new-song [data-action='create']"), "newSong"),
    { name: "Night Drive", folder: "/music/New", bpm: 250, numerator: 6, denominator: 8 });
  assert.equal(await page.locator(".dialog.new-song").count(), 1, "the dialog waits for the song");
  host.emit("song", untitledSong({ name: "Night Drive", path: "/music/New/Night Drive/Night Drive.tksong", opened: true, welcome: false, view: null }));
  await page.waitForSelector(".dialog.new-song", { state: "detached" });
  assert.equal(await page.isHidden("#start-page"), true);

  await page.click("#menubar [data-menu='file']");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='saveSong']"), "saveSong"), {});
  await page.click("#menubar [data-menu='file']");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='saveSongAs']"), "saveSongAs"), {});
  assert.deepEqual(await sends(page, () => page.keyboard.press("Control+o"), "openSong"), { path: "" });
  await page.click("#menubar [data-menu='file']");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='closeSong']"), "closeSong"), {});

  // A closed song brings the start page back; its close button tells the program.
  host.emit("song", untitledSong({ opened: true, welcome: true, view: null }));
  await page.waitForSelector("#start-page:not([hidden])");
  assert.deepEqual(await sends(page, () => page.click(".close-start"), "startPageClosed"), {});
  assert.equal(await page.isHidden("#start-page"), true);
  await page.close();
});

test("the song set-up sends the inputs, outputs, audition and bit depth", async () => {
  const page = await host.open();
  await page.click("#menubar [data-menu='file']");
  await page.click(".menu [data-command='songSetup']");
  await page.waitForSelector(".dialog.song-setup");
  await page.selectOption(".song-setup .setup-row.input select[aria-label='Right']", "1");
  await page.click(".song-setup .add-output");
  await page.selectOption(".song-setup .setup-row.output select[aria-label='Left']", "2");
  await page.selectOption(".song-setup .setup-row.output select[aria-label='Right']", "3");
  await page.selectOption(".song-setup select[name=audition]", "1");
  await page.selectOption(".song-setup select[name=recordBits]", "32");
  const defaults = await sends(page, () => page.click(".song-setup [data-action='default']"), "songSetupDefault");
  assert.deepEqual(Object.keys(defaults), ["inputs", "outputs", "audition"]);
  const setup = await sends(page, () => page.click(".song-setup [data-action='ok']"), "songSetup");
  assert.deepEqual(setup, {
    inputs: [{ name: "Mic", left: 0, right: 1, also: false }],
    outputs: [{ id: 1, name: "Output 1", left: 2, right: 3, mainMix: false, volume: 0, mute: false }],
    audition: 1,
    recordBits: 32,
  });
  await page.waitForSelector(".dialog.song-setup", { state: "detached" });
  await page.close();
});
