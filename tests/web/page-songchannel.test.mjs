// The song channel lane: the tempo curve and the signature, key and chord
// marks drawn from "songChannel", and every edit sent back whole as
// "setSongChannel" with the name of its undo step.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, arrangedTracks, songChannelState } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

const zoom = 24;   // the arrangement's default pixels per quarter note

async function open(state = songChannelState()) {
  const page = await host.open({ tracks: arrangedTracks() });
  host.emit("songChannel", state);
  await page.waitForFunction((n) => Hub.songChannel && Hub.songChannel.model().tempos.length === n, state.map.tempos.length);
  const box = await page.locator(".songchannel-canvas").boundingBox();
  return { page, box };
}

async function model(page) { return page.evaluate(() => Hub.songChannel.model()); }

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i) await page.mouse.move(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
  await page.mouse.up();
}

const unchanged = (sent, state, keys) => {
  for (const key of keys) assert.deepEqual(sent.map[key], state.map[key], key + " stay as they were");
};

test("the tempo curve and the marks are drawn from \"songChannel\"", async () => {
  const { page } = await open();
  const m = await model(page);
  assert.deepEqual(m.tempos.map((t) => [t.ppq, t.bpm, t.x]), [[0, 120, 0], [16, 100, 16 * zoom], [24, 140, 24 * zoom]]);
  // Faster is higher.
  assert.ok(m.tempos[2].y < m.tempos[0].y && m.tempos[0].y < m.tempos[1].y);
  assert.deepEqual(m.marks.map((k) => [k.kind, k.text]), [
    ["signature", "4/4"], ["key", "A minor"], ["chord", "Am"], ["chord", "F"], ["chord", "C/G"], ["signature", "3/4"]]);
  // The 3/4 change at bar 7 (index 6) sits at quarter 24; C/G at quarter 8.
  assert.equal(m.marks.find((k) => k.text === "3/4").x, 24 * zoom);
  assert.equal(m.marks.find((k) => k.text === "C/G").x, 8 * zoom);
  // A new state replaces the drawing; a song channel with no chords draws none.
  host.emit("songChannel", songChannelState({ map: { tempos: [[0, 90, false]], signatures: [[0, 6, 8]], keys: [] } }));
  await page.waitForFunction(() => Hub.songChannel.model().tempos.length === 1);
  assert.deepEqual((await model(page)).marks.map((k) => k.text), ["6/8"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("drawing, moving and adding tempo changes send the whole map with their names", async () => {
  const state = songChannelState();
  const { page, box } = await open(state);
  const y130 = box.y + await page.evaluate(() => Hub.songChannel.yOfBpm(130));

  // A stroke from quarter 4 to quarter 8 at 130 bpm.
  let since = host.mark();
  await drag(page, { x: box.x + 4 * zoom, y: y130 }, { x: box.x + 8 * zoom, y: y130 });
  let sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Draw Tempo");
  const drawn = sent.map.tempos.filter((t) => t[0] >= 4 && t[0] <= 8);
  assert.ok(drawn.length >= 2, JSON.stringify(sent.map.tempos));
  assert.deepEqual([drawn[0][0], drawn[drawn.length - 1][0]], [4, 8]);
  for (const t of drawn) assert.ok(Math.abs(t[1] - 130) < 2.5 && t[2] === false, JSON.stringify(t));
  assert.deepEqual(sent.map.tempos.filter((t) => t[0] < 4 || t[0] > 8), state.map.tempos);
  unchanged(sent, state, ["signatures", "keys", "chords"]);
  assert.equal(host.of("setSongChannel", since).length, 1);

  // The program refuses (say, while recording) and sends its state again:
  // the lane shows the song's tempo, not the stroke.
  host.emit("songChannel", state);
  await page.waitForFunction(() => Hub.songChannel.state().map.tempos.length === 3 && Hub.songChannel.model().tempos.length === 3);

  // Moving the change at quarter 16 up to about 120 bpm keeps its place and ramp.
  const m = await model(page);
  const point = m.tempos[1];
  since = host.mark();
  await drag(page, { x: box.x + point.x, y: box.y + point.y }, { x: box.x + point.x, y: box.y + m.tempos[0].y });
  sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Move Tempo Change");
  assert.equal(sent.map.tempos.length, 3);
  assert.deepEqual([sent.map.tempos[1][0], sent.map.tempos[1][2]], [16, true]);
  assert.ok(Math.abs(sent.map.tempos[1][1] - 120) < 2.5, JSON.stringify(sent.map.tempos[1]));
  host.emit("songChannel", state);
  await page.waitForFunction(() => Hub.songChannel.state().map.tempos[1][1] === 100 && Hub.songChannel.model().tempos[1].bpm === 100);

  // A double click adds a change at the grid's place under the pointer.
  since = host.mark();
  await page.mouse.dblclick(box.x + 10 * zoom + 2, y130);
  sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Add Tempo Change");
  const added = sent.map.tempos.find((t) => t[0] === 10);
  assert.ok(added && Math.abs(added[1] - 130) < 2.5, JSON.stringify(sent.map.tempos));
  assert.equal(sent.map.tempos.length, 4);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("signatures, keys and chords are added, changed, moved and removed", async () => {
  const state = songChannelState();
  const { page, box } = await open(state);
  const markRow = box.y + (await model(page)).tempoHeight + 9;
  const markAt = async (text) => (await model(page)).marks.find((k) => k.text === text);

  // A time signature added from the menu at bar 3.
  let since = host.mark();
  await page.mouse.click(box.x + 8 * zoom + 40, markRow, { button: "right" });
  await page.locator(".menu-item[data-command='addSignature']").click();
  await page.locator(".songchannel-signature input").fill("6");
  await page.locator(".songchannel-signature select").selectOption("8");
  await page.locator(".songchannel-signature button[data-action='OK']").click();
  let sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Add Time Signature");
  assert.deepEqual(sent.map.signatures, [[0, 4, 4], [2, 6, 8], [6, 3, 4]]);
  unchanged(sent, state, ["tempos", "keys", "chords"]);
  // The arrangement's bars follow at once: bar 4 now starts at 8 + 6 * 4 / 8.
  await page.waitForFunction(() => Hub.arrange.barToPpq(3) === 11);

  // The key, changed by a double click on its mark.
  const key = await markAt("A minor");
  since = host.mark();
  await page.mouse.dblclick(box.x + key.x + 5, markRow);
  await page.locator(".songchannel-key select[aria-label='Key']").selectOption("2");
  await page.locator(".songchannel-key select[aria-label='Scale']").selectOption("dorian");
  await page.locator(".songchannel-key button[data-action='OK']").click();
  sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Change Key");
  assert.deepEqual(sent.map.keys, [[0, 2, "dorian"]]);

  // The C/G chord dragged from quarter 8 to quarter 12.
  host.emit("songChannel", state);
  await page.waitForFunction(() => Hub.songChannel.state().map.keys[0][1] === 9 && Hub.songChannel.model().marks.some((k) => k.text === "A minor"));
  const chord = await markAt("C/G");
  since = host.mark();
  await drag(page, { x: box.x + chord.x + 5, y: markRow }, { x: box.x + chord.x + 5 + 4 * zoom, y: markRow });
  sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Move Chord");
  assert.deepEqual(sent.map.chords, [[0, 9, "min", -1], [4, 5, "maj", -1], [12, 0, "maj", 7]]);

  // The F chord removed from its menu; the first signature can't be.
  host.emit("songChannel", state);
  await page.waitForFunction(() => Hub.songChannel.state().map.chords[2][0] === 8 && Hub.songChannel.model().marks.find((k) => k.text === "C/G").x === 8 * 24);
  const f = await markAt("F");
  since = host.mark();
  await page.mouse.click(box.x + f.x + 4, markRow, { button: "right" });
  await page.locator(".menu-item[data-command='removeChord']").click();
  sent = await host.waitFor("setSongChannel", () => true, since);
  assert.equal(sent.name, "Remove Chord");
  assert.deepEqual(sent.map.chords, [[0, 9, "min", -1], [8, 0, "maj", 7]]);
  await page.mouse.click(box.x + 3, markRow, { button: "right" });
  assert.equal(await page.locator(".menu-item[data-command='removeSignature']").count(), 0);
  await page.keyboard.press("Escape");
  assert.deepEqual(page.errors, []);
  await page.close();
});
