// The arrangement: clips, waveforms, takes and automation drawn from the
// program's state, and the gestures that go back as "clipEdits",
// "setAutomation" and "transport", with the view kept in the song.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, untitledSong, idleStatus, channel, arrangedTracks, vocalPeaks, songChannelState } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function open(options = {}) {
  const page = await host.open(Object.assign({ tracks: arrangedTracks() }, options));
  await page.waitForFunction(() => Hub.arrange && Hub.arrange.model().clips.length > 0);
  return page;
}

// Waits until the arrangement has drawn a state that passes the test.
async function drawn(page, test, arg) {
  // Made here so the page runs it as a function (its policy allows no eval).
  const check = new Function("arg", `return (${test})(Hub.arrange.model(), arg);`);
  await page.waitForFunction(check, arg === undefined ? null : arg);
  return page.evaluate(() => Hub.arrange.model());
}

async function body(page) { return page.locator(".arrange-body").boundingBox(); }

async function clipBox(page, clipId) {
  const model = await page.evaluate(() => Hub.arrange.model());
  const clip = model.clips.find((c) => c.clipId === clipId);
  assert.ok(clip, `clip ${clipId} is drawn`);
  const b = await body(page);
  return { x: b.x + clip.x, y: b.y + clip.y, w: clip.w, h: clip.h };
}

async function drag(page, from, to, modifiers = []) {
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  const steps = 6;
  for (let i = 1; i <= steps; ++i) await page.mouse.move(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
  await page.mouse.up();
  for (const key of modifiers) await page.keyboard.up(key);
}

// The colour of one pixel of the lanes' canvas, at a point in CSS pixels.
async function pixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const canvas = document.querySelector(".arrange-lanes");
    const ratio = canvas.width / canvas.clientWidth;
    return Array.from(canvas.getContext("2d").getImageData(Math.round(px * ratio), Math.round(py * ratio), 1, 1).data);
  }, [x, y]);
}

test("clips are drawn in lanes level with the track headers, MIDI notes and waveforms inside them", async () => {
  const page = await open();
  const model = await drawn(page, (m) => m.clips.length === 3);
  const b = await body(page);
  // Each lane sits where its header is, FX channel included.
  for (const id of [1, 2, 3]) {
    const row = await page.locator(`#track-list .track[data-id="${id}"]`).boundingBox();
    const lane = model.lanes.find((l) => l.id === id);
    assert.ok(Math.abs(b.y + lane.y - row.y) < 1 && Math.abs(lane.h - row.height) < 1, `lane ${id} level with its header`);
  }
  // Clips at their places in quarter notes (24 pixels each by default).
  const rects = Object.fromEntries(model.clips.map((c) => [c.clipId, c]));
  assert.deepEqual([rects[11].x, rects[11].w, rects[11].kind, rects[11].trackId], [0, 192, "midi", 1]);
  assert.deepEqual([rects[12].x, rects[12].w], [384, 96]);
  assert.deepEqual([rects[21].x, rects[21].w, rects[21].kind, rects[21].trackId], [96, 192, "audio", 2]);
  const vocal = model.lanes.find((l) => l.id === 2);
  assert.ok(rects[21].y > vocal.y && rects[21].y + rects[21].h <= vocal.y + vocal.h);

  // The waveform comes with "audioPeaks": the middle of a loud stretch turns light.
  const middle = { x: rects[21].x + rects[21].w * (28 / 375 * 4 / 4), y: rects[21].y + 15 + (rects[21].h - 16) / 2 };
  const before = await pixel(page, middle.x, middle.y);
  host.emit("audioPeaks", vocalPeaks());
  await drawn(page, (m) => m.peaks.length === 1);
  await page.waitForFunction(([x, y, r]) => {
    const canvas = document.querySelector(".arrange-lanes");
    const ratio = canvas.width / canvas.clientWidth;
    return canvas.getContext("2d").getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data[0] > r + 60;
  }, [middle.x, middle.y, before[0]]);
  // A MIDI note is drawn light inside its clip: the first note at pitch 60 starts at the clip's left.
  const noteRow = await page.evaluate(() => {
    const m = Hub.arrange.model();
    const c = m.clips.find((r) => r.clipId === 11);
    const canvas = document.querySelector(".arrange-lanes");
    const ratio = canvas.width / canvas.clientWidth;
    const g = canvas.getContext("2d");
    // The lowest note lies on the body's lowest row of notes: scan the first note's column.
    let light = 0;
    for (let y = c.y + 16; y < c.y + c.h; ++y) if (g.getImageData(Math.round((c.x + 3) * ratio), Math.round(y * ratio), 1, 1).data[1] > 200) ++light;
    return light;
  });
  assert.ok(noteRow > 0, "the first note shows in its clip");
  // Names from the song are never markup on the page.
  assert.equal(await page.locator("#studio-lanes b").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("dragging a clip sends one move; Alt copies; across to a lane of the other kind it keeps its track", async () => {
  const tracks = arrangedTracks();
  tracks.tracks.push(channel(4, 3, "Bass", "instrument", { clips: [] }));
  const page = await open({ tracks });
  await drawn(page, (m) => m.lanes.length === 4);
  const piano = await clipBox(page, 11);
  const lanes = (await page.evaluate(() => Hub.arrange.model())).lanes;
  const b = await body(page);
  const laneMiddle = (id) => { const l = lanes.find((x) => x.id === id); return b.y + l.y + l.h / 2; };
  const cases = [
    { name: "right by a bar", to: { x: 96, y: 0 }, mods: [], want: { op: "move", trackId: 1, clipId: 11, toTrackId: 1, start: 4 } },
    { name: "onto the audio track", to: { x: 48, y: laneMiddle(2) - (piano.y + 20) }, mods: [], want: { op: "move", trackId: 1, clipId: 11, toTrackId: 1, start: 2 } },
    { name: "onto the other instrument track", to: { x: 0.4 * 24, y: laneMiddle(4) - (piano.y + 20) }, mods: [], want: { op: "move", trackId: 1, clipId: 11, toTrackId: 4, start: 0.5 } },
    { name: "copied with Alt", to: { x: 192, y: 0 }, mods: ["Alt"], want: { op: "copy", trackId: 1, clipId: 11, toTrackId: 1, start: 8 } },
  ];
  for (const c of cases) {
    await page.evaluate(() => Hub.arrange.select([]));
    const since = host.mark();
    const from = { x: piano.x + 40, y: piano.y + 20 };
    await drag(page, from, { x: from.x + c.to.x, y: from.y + c.to.y }, c.mods);
    const sent = await host.waitFor("clipEdits", () => true, since);
    assert.deepEqual(sent, { edits: [c.want] }, c.name);
    assert.equal(host.of("clipEdits", since).length, 1, c.name + ": one edit for the gesture");
  }

  // Two selected clips move together in one message.
  await page.evaluate(() => Hub.arrange.select(["1:11", "1:12"]));
  const since = host.mark();
  await drag(page, { x: piano.x + 40, y: piano.y + 20 }, { x: piano.x + 40 + 48, y: piano.y + 20 });
  const both = await host.waitFor("clipEdits", () => true, since);
  assert.deepEqual(both.edits.map((e) => [e.op, e.clipId, e.start]), [["move", 11, 2], ["move", 12, 18]]);
  // Dragged left past the song's start, they stop there and keep their spacing.
  await page.evaluate(() => Hub.arrange.select(["1:12", "2:21"]));
  const left = host.mark();
  const second = await clipBox(page, 12);
  await drag(page, { x: second.x + 40, y: second.y + 20 }, { x: second.x + 40 - 20 * 24, y: second.y + 20 });
  const stopped = await host.waitFor("clipEdits", () => true, left);
  assert.deepEqual(stopped.edits.map((e) => [e.trackId, e.clipId, e.toTrackId, e.start]), [[1, 12, 1, 12], [2, 21, 2, 0]]);

  // A click without moving sends nothing.
  const quiet = host.mark();
  await page.mouse.click(piano.x + 40, piano.y + 20);
  await drawn(page, (m) => m.selected.length === 1 && m.selected[0] === "1:11");
  assert.equal(host.of("clipEdits", quiet).length, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("resizing by either edge sends a range; split, delete, duplicate and mute act on the selection", async () => {
  const page = await open();
  const piano = await clipBox(page, 11);
  const edges = [
    { name: "right edge out", from: piano.x + piano.w - 2, by: 48, want: { start: 0, length: 10 } },
    { name: "left edge in", from: piano.x + 2, by: 48, want: { start: 2, length: 6 } },
  ];
  for (const c of edges) {
    const since = host.mark();
    await drag(page, { x: c.from, y: piano.y + 30 }, { x: c.from + c.by, y: piano.y + 30 });
    const sent = await host.waitFor("clipEdits", () => true, since);
    assert.deepEqual(sent, { edits: [Object.assign({ op: "range", trackId: 1, clipId: 11 }, c.want)] }, c.name);
  }

  // Ctrl-click adds a clip to the selection; the keys act on both.
  await page.mouse.click(piano.x + 40, piano.y + 20);
  const vocal = await clipBox(page, 21);
  await page.keyboard.down("Control");
  await page.mouse.click(vocal.x + 60, vocal.y + 20);
  await page.keyboard.up("Control");
  await drawn(page, (m) => m.selected.length === 2);
  host.emit("status", idleStatus({ ppq: 6 }));
  await drawn(page, (m) => m.playheadX === 144);
  const keys = [
    ["s", { edits: [{ op: "split", trackId: 1, clipId: 11, at: 6 }, { op: "split", trackId: 2, clipId: 21, at: 6 }] }],
    ["Control+d", { edits: [{ op: "copy", trackId: 1, clipId: 11, toTrackId: 1, start: 12 }, { op: "copy", trackId: 2, clipId: 21, toTrackId: 2, start: 16 }] }],
    ["m", { edits: [{ op: "mute", trackId: 1, clipId: 11, muted: true }, { op: "mute", trackId: 2, clipId: 21, muted: true }] }],
    ["Delete", { edits: [{ op: "delete", trackId: 1, clipId: 11 }, { op: "delete", trackId: 2, clipId: 21 }] }],
  ];
  for (const [key, want] of keys) {
    const since = host.mark();
    await page.keyboard.press(key);
    assert.deepEqual(await host.waitFor("clipEdits", () => true, since), want, key);
  }
  // Delete with clips selected removes clips, not tracks.
  assert.equal(host.of("removeTracks").length, 0);

  // The context menu splits where it was opened.
  const since = host.mark();
  await page.mouse.click(piano.x + 24 * 3, piano.y + 20, { button: "right" });
  await page.locator(".menu-item[data-command='splitClipsHere']").click();
  assert.deepEqual(await host.waitFor("clipEdits", () => true, since), { edits: [{ op: "split", trackId: 1, clipId: 11, at: 3 }] });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a rubber band selects the clips it touches and a double click opens a clip", async () => {
  const page = await open();
  const b = await body(page);
  const model = await page.evaluate(() => Hub.arrange.model());
  const vocalLane = model.lanes.find((l) => l.id === 2);
  // From empty space right of the first clip down across the vocal lane.
  await drag(page, { x: b.x + 200, y: b.y + 5 }, { x: b.x + 300, y: b.y + vocalLane.y + 30 });
  const after = await drawn(page, (m) => m.selected.length > 0);
  assert.deepEqual(after.selected, ["2:21"]);

  await page.evaluate(() => { window.opened = []; Hub.on("clipOpen", (o) => window.opened.push(o)); });
  const piano = await clipBox(page, 11);
  const vocal = await clipBox(page, 21);
  await page.mouse.dblclick(piano.x + 50, piano.y + 20);
  await page.mouse.dblclick(vocal.x + 150, vocal.y + 20);
  await page.waitForFunction(() => window.opened.length === 2);
  assert.deepEqual(await page.evaluate(() => window.opened), [
    { track: 1, clip: 11, kind: "midi" }, { track: 2, clip: 21, kind: "audio" }]);

  // A double click in an instrument lane's empty space adds a bar-long clip there.
  const since = host.mark();
  await page.mouse.dblclick(b.x + 24 * 9, piano.y + 20);
  assert.deepEqual(await host.waitFor("clipEdits", () => true, since),
    { edits: [{ op: "add", trackId: 1, start: 8, length: 4, offset: 0, notes: [] }] });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an automation lane is shown from the menu and drawing on it sends the lane", async () => {
  const page = await open();
  const piano = await clipBox(page, 11);
  await page.mouse.click(piano.x + 300, piano.y + 20, { button: "right" });
  await page.locator(".menu-item[data-command='toggleAutomation']").click();
  const model = await drawn(page, (m) => m.lanes[0].automation.length === 1);
  const lane = model.lanes[0].automation[0];
  assert.deepEqual([lane.kind, lane.points], ["volume", 3]);
  // The header grew with the lane, and the lanes below still line up.
  const row = await page.locator('#track-list .track[data-id="2"]').boundingBox();
  const b = await body(page);
  assert.ok(Math.abs(b.y + model.lanes[1].y - row.y) < 1);

  // A stroke from quarter 2 to 6 at the top of the lane: full volume there.
  const since = host.mark();
  const y = b.y + lane.y + 4;
  await drag(page, { x: b.x + 48, y }, { x: b.x + 144, y });
  const sent = await host.waitFor("setAutomation", () => true, since);
  assert.equal(sent.trackId, 1);
  assert.equal(sent.kind, "volume");
  assert.equal(sent.slot, 0);
  assert.equal(sent.param, 0);
  assert.ok("target" in sent && "shapes" in sent);
  const times = sent.points.map((p) => p[0]);
  assert.deepEqual(times, times.slice().sort((a, b) => a - b));
  assert.deepEqual(sent.points.filter((p) => p[0] < 2 || p[0] > 6), [[0, -6], [8, 0], [16, -12]], "the points outside the stroke stay");
  const inside = sent.points.filter((p) => p[0] >= 2 && p[0] <= 6);
  assert.ok(inside.length >= 2 && inside.every((p) => p[1] > 5), JSON.stringify(inside));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("takes draw while they record: the waveform grows and the live MIDI clips replace the track's", async () => {
  const page = await open();
  host.emit("status", idleStatus({ recording: true, playing: true, ppq: 8 }));
  host.emit("takeWave", { tracks: [{ id: 2, ppq: 8, rate: 48000, bucket: 512, reset: true, peaks: new Array(2 * 94).fill(0).map((_, i) => (i % 2 ? -60 : 60)) }] });
  const first = await drawn(page, (m) => m.takes.length === 1);
  assert.equal(first.takes[0].id, 2);
  assert.equal(first.takes[0].start, 8);
  assert.equal(first.takes[0].buckets, 94);
  // 94 buckets of 512 frames at 48 kHz is about a second: two quarters at 120 bpm.
  assert.ok(Math.abs(first.takes[0].end - (8 + 94 * 512 / 48000 * 2)) < 1e-6);
  host.emit("takeWave", { tracks: [{ id: 2, ppq: 8, rate: 48000, bucket: 512, reset: false, peaks: new Array(2 * 94).fill(50) }] });
  const grown = await drawn(page, (m) => m.takes.length === 1 && m.takes[0].buckets === 188);
  assert.ok(grown.takes[0].w > first.takes[0].w);
  // A new pass starts over.
  host.emit("takeWave", { tracks: [{ id: 2, ppq: 12, rate: 48000, bucket: 512, reset: true, peaks: [10, -10] }] });
  await drawn(page, (m) => m.takes.length === 1 && m.takes[0].buckets === 1 && m.takes[0].start === 12);

  host.emit("takeClips", { tracks: [{ id: 1, clips: [{ id: 30, start: 8, length: 2, offset: 0, recording: true, notes: [[64, 0, 1, 90]] }] }] });
  const live = await drawn(page, (m) => m.clips.some((c) => c.clipId === 30));
  assert.deepEqual(live.clips.filter((c) => c.trackId === 1).map((c) => c.clipId), [30]);

  // Recording ends: the takes go and the tracks' own clips are drawn again.
  host.emit("status", idleStatus({ recording: false, ppq: 10 }));
  host.emit("tracks", arrangedTracks());
  const done = await drawn(page, (m) => m.takes.length === 0 && m.clips.some((c) => c.clipId === 11));
  assert.ok(!done.clips.some((c) => c.clipId === 30));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the ruler places the playhead and sets the loop; zoom and scroll are kept with the song", async () => {
  const page = await open();
  const ruler = await page.locator(".arrange-ruler").boundingBox();
  let since = host.mark();
  await page.mouse.click(ruler.x + 24 * 5 + 2, ruler.y + 12);
  assert.deepEqual(await host.waitFor("transport", () => true, since), { action: "locate", ppq: 5 });
  since = host.mark();
  await drag(page, { x: ruler.x + 24 * 4, y: ruler.y + 12 }, { x: ruler.x + 24 * 12, y: ruler.y + 12 });
  assert.deepEqual(await host.waitFor("transport", () => true, since), { loop: true, loopStart: 4, loopEnd: 12 });

  // A song opened with a view shows it.
  host.emit("song", untitledSong({ name: "Demo", opened: true, view: { arrange: { zoom: 48, scrollX: 4 } } }));
  const restored = await drawn(page, (m) => m.zoom === 48 && m.scrollX === 4);
  assert.equal(restored.clips.find((c) => c.clipId === 21).x, 0);

  // Ctrl and the wheel zoom; the new view goes back to the song.
  since = host.mark();
  const b = await body(page);
  await page.mouse.move(b.x + 100, b.y + 20);
  await page.keyboard.down("Control");
  await page.mouse.wheel(0, -100);
  await page.keyboard.up("Control");
  const saved = await host.waitFor("songView", (p) => p.view && p.view.arrange && p.view.arrange.zoom === 60, since);
  assert.ok(saved.view.arrange.scrollX > 4, "zooming in keeps the place under the pointer");
  // The zoom commands step it too.
  await page.evaluate(() => Hub.run("zoomOut"));
  await drawn(page, (m) => m.zoom === 48);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the grid snaps to beats or bars by zoom, across a change of time signature", async () => {
  const page = await open();
  host.emit("songChannel", songChannelState());
  await page.waitForFunction(() => Hub.arrange.barToPpq(7) === 27);
  const results = await page.evaluate(() => [
    Hub.arrange.barToPpq(6), Hub.arrange.barBeat(25).bar, Hub.arrange.barBeat(25).beat,
    Hub.arrange.gridStep(0), Hub.arrange.snap(1.3),
  ]);
  assert.deepEqual(results, [24, 6, 1, 0.5, 1.5]);
  await page.evaluate(() => Hub.arrange.zoomBy(0.2));
  assert.deepEqual(await page.evaluate(() => [Hub.arrange.gridStep(0), Hub.arrange.snap(5), Hub.arrange.gridStep(30), Hub.arrange.snap(29)]),
    [4, 4, 3, 30]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("lanes scroll with the track list and a lane's height is dragged, kept with the song", async () => {
  const tracks = arrangedTracks();
  for (let id = 4; id <= 30; ++id) tracks.tracks.push(channel(id, id - 1, "Track " + id, "instrument"));
  const page = await open({ tracks });
  await drawn(page, (m) => m.lanes.length === 30);
  const b = await body(page);

  // The wheel over the lanes scrolls the track list, and the lanes follow it.
  await page.mouse.move(b.x + 300, b.y + 200);
  await page.mouse.wheel(0, 400);
  await page.waitForFunction(() => document.getElementById("track-list").scrollTop > 0);
  await page.waitForFunction(() => {
    const row = document.querySelector('#track-list .track[data-id="10"]').getBoundingClientRect();
    const top = document.querySelector(".arrange-body").getBoundingClientRect().top;
    const lane = Hub.arrange.model().lanes.find((l) => l.id === 10);
    return Math.abs(top + lane.y - row.top) < 1;
  });
  await page.evaluate(() => { document.getElementById("track-list").scrollTop = 0; });
  await drawn(page, (m) => m.lanes[0].y === 0);

  // The bottom edge of the first lane dragged 30 pixels down.
  const first = (await page.evaluate(() => Hub.arrange.model())).lanes[0];
  const since = host.mark();
  await drag(page, { x: b.x + 600, y: b.y + first.h - 1 }, { x: b.x + 600, y: b.y + first.h + 29 });
  // Saves made while dragging may come first; the last one holds the new height.
  const saved = await host.waitFor("songView", (p, h = first.h + 30) => p.view && p.view.arrange && p.view.arrange.heights
    && p.view.arrange.heights[1] === h, since);
  assert.deepEqual(saved.view.arrange.heights, { 1: first.h + 30 });
  const row = await page.locator('#track-list .track[data-id="1"]').boundingBox();
  assert.equal(Math.round(row.height), first.h + 30);
  const after = await drawn(page, (m, h) => m.lanes[0].h === h, first.h + 30);
  assert.equal(after.lanes[1].y, first.h + 30);
  assert.equal(host.of("clipEdits", since).length, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an audio clip's fade handles send its fades with its gain", async () => {
  const page = await open();
  const vocal = await clipBox(page, 21);
  // 4 seconds of audio over 192 pixels: 48 pixels a second. Fade-in 0.5 s, fade-out 1 s.
  const cases = [
    { name: "fade-in longer", from: vocal.x + 24, by: 48, want: { fadeIn: 1.5, fadeOut: 1 } },
    { name: "fade-out shorter", from: vocal.x + vocal.w - 48, by: 24, want: { fadeIn: 0.5, fadeOut: 0.5 } },
    { name: "fade-in past the fade-out stops at it", from: vocal.x + 24, by: 400, want: { fadeIn: 3, fadeOut: 1 } },
  ];
  for (const c of cases) {
    const since = host.mark();
    await drag(page, { x: c.from, y: vocal.y + 6 }, { x: c.from + c.by, y: vocal.y + 6 });
    assert.deepEqual(await host.waitFor("clipEdits", () => true, since),
      { edits: [Object.assign({ op: "audio", trackId: 2, clipId: 21, gain: 0 }, c.want)] }, c.name);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
