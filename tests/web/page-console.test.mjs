// The console in the bottom dock: strips from "tracks", their controls as
// page events, inserts moved and transferred, meters from "status".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, mixTracks, idleStatus, channel } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openConsole(tracks = mixTracks()) {
  const page = await host.open({ tracks });
  await page.evaluate(() => Hub.run("toggleConsole"));
  await page.waitForSelector(".console-strip[data-id='0']");
  return page;
}

const strip = (id) => `.console-strip[data-id='${id}']`;

async function center(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function drag(page, selector, dx, dy, to) {
  const from = await center(page, selector);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) await page.mouse.move(from.x + dx * i / 4, from.y + dy * i / 4);
  if (to) await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

test("strips follow the tracks: names as text, channels in order, Main last, inserts and sends", async () => {
  const tracks = mixTracks();
  tracks.tracks[0].name = "<i>Piano</i>";
  const page = await openConsole(tracks);
  const order = await page.$$eval(".console-strip", (s) => s.map((n) => [n.dataset.id, n.querySelector(".strip-name").textContent]));
  assert.deepEqual(order, [["1", "<i>Piano</i>"], ["2", "Vocal"], ["3", "Reverb"], ["4", "Drums"], ["0", "Main"]]);
  assert.equal(await page.locator(".console-strip i").count(), 0);
  assert.deepEqual(await page.$$eval(`${strip(1)} .console-insert`, (r) => r.map((n) => [n.dataset.insertId, n.textContent, n.classList.contains("bypassed")])),
    [["11", "Squeeze", false], ["12", "Shine", true], ["13", "Tilt", false]]);
  assert.equal(await page.textContent(`${strip(1)} .console-instrument`), "Marnox");
  assert.equal(await page.textContent(`${strip(1)} .send-name`), "Reverb");
  assert.equal(await page.textContent(`${strip(0)} .console-insert`), "Glue");
  assert.equal(await page.textContent(`${strip(2)} .volume-text`), "-3.5");
  assert.equal(await page.textContent(`${strip(2)} .pan-text`), "L40");
  // Record arm only where there's something to record.
  assert.deepEqual(await page.$$eval(".console-strip", (s) => s.map((n) => !!n.querySelector("[data-toggle='recordArm']"))), [true, true, false, false, false]);

  // A new state redraws the strips it changed, and only those.
  const vocal = await page.$(strip(2));
  const changed = mixTracks();
  changed.tracks[0].volume = -20;
  changed.tracks[0].inserts[1].bypass = false;
  host.emit("tracks", changed);
  await page.waitForFunction(() => document.querySelector(".console-strip[data-id='1'] .volume-text").textContent === "-20.0");
  assert.equal(await page.locator(`${strip(1)} .console-insert.bypassed`).count(), 0);
  assert.equal(await vocal.evaluate((n) => n.isConnected), true, "an unchanged strip stays as it was");

  // A new state redraws; the console hidden draws nothing until shown.
  host.emit("tracks", mixTracks({ tracks: [channel(7, 1, "Bass", "instrument")] }));
  await page.waitForSelector(strip(7));
  await page.evaluate(() => Hub.run("toggleConsole"));
  assert.equal(await page.isVisible(".console-panel"), false);
  host.emit("tracks", mixTracks({ tracks: [channel(8, 1, "Keys", "instrument")] }));
  await page.waitForFunction(() => Hub.state.tracks.tracks[0].id === 8);
  assert.equal(await page.locator(strip(8)).count(), 0);
  await page.click("#menubar [data-menu='view']");
  await page.click(".menu-item[data-command='toggleConsole']");
  await page.waitForSelector(strip(8));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("fader, pan and buttons send trackSettings through the fader law; Main's fader sends masterSettings", async () => {
  const page = await openConsole();
  let since = host.mark();
  await drag(page, `${strip(1)} .mix-fader-thumb`, 0, 30);
  const position = Number(await page.getAttribute(`${strip(1)} .mix-fader`, "data-position"));
  const expected = await page.evaluate((p) => Hub.faderPositionToDb(p), position);
  await host.waitFor("trackSettings", (p) => p.id === 1 && Math.abs(p.volume - expected) < 0.01, since);
  const sent = host.of("trackSettings", since);
  assert.ok(sent.every((p) => Object.keys(p).join() === "id,volume"), JSON.stringify(sent));
  assert.ok(Math.abs(sent.at(-1).volume - expected) < 0.01, `${sent.at(-1).volume} vs ${expected}`);
  const start = await page.evaluate(() => Hub.dbToFaderPosition(0));
  assert.ok(position < start - 0.05 && position > start - 0.4, String(position));
  assert.equal(await page.textContent(`${strip(1)} .volume-text`), await page.evaluate((db) => Hub.tracks.dbText(db), expected));

  since = host.mark();
  await page.dblclick(`${strip(1)} .mix-fader`);
  assert.deepEqual(await host.waitFor("trackSettings", (p) => p.volume === 0, since), { id: 1, volume: 0 });

  since = host.mark();
  await drag(page, `${strip(2)} .knob.pan`, 0, -30);
  const pan = await host.waitFor("trackSettings", (p) => p.id === 2 && p.pan > -0.4, since);
  assert.ok(pan.pan > -0.4 && pan.pan <= 1, JSON.stringify(pan));
  since = host.mark();
  await page.dblclick(`${strip(2)} .knob.pan`);
  assert.deepEqual(await host.waitFor("trackSettings", (p) => p.pan === 0, since), { id: 2, pan: 0 });

  for (const [toggle, key] of [["mute", "mute"], ["solo", "solo"], ["recordArm", "recordArm"]]) {
    since = host.mark();
    await page.click(`${strip(2)} [data-toggle='${toggle}']`);
    assert.deepEqual(await host.waitFor("trackSettings", () => true, since), { id: 2, [key]: true });
  }

  since = host.mark();
  await drag(page, `${strip(0)} .mix-fader-thumb`, 0, -200);
  const main = await host.waitFor("masterSettings", (p) => p.volume === 10, since);
  assert.deepEqual(main, { volume: 10, mute: false });
  since = host.mark();
  await page.click(`${strip(0)} [data-toggle='mute']`);
  assert.equal((await host.waitFor("masterSettings", () => true, since)).mute, true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a send drag follows with commit false and closes with commit true and where it came from", async () => {
  const page = await openConsole();
  const since = host.mark();
  await drag(page, `${strip(1)} .send-level`, 0, -40);
  const last = await host.waitFor("setSend", (p) => p.commit === true, since);
  const moves = host.of("setSend", since).filter((p) => p.commit === false);
  assert.ok(moves.length >= 1);
  for (const p of moves) assert.deepEqual(Object.keys(p).sort(), ["commit", "level", "sendId", "trackId"]);
  assert.deepEqual({ ...last, level: undefined }, { trackId: 1, sendId: 1, commit: true, from: -6, level: undefined });
  assert.equal(last.level, moves.at(-1).level);
  assert.ok(last.level > -6 && last.level <= 10, String(last.level));
  const position = Number(await page.getAttribute(`${strip(1)} .send-level`, "data-position"));
  assert.ok(Math.abs(await page.evaluate((p) => Hub.faderPositionToDb(p), position) - last.level) < 0.01);

  let mark = host.mark();
  await page.click(`${strip(1)} .send-on`);
  assert.deepEqual(await host.waitFor("setSend", () => true, mark), { trackId: 1, sendId: 1, on: false });
  mark = host.mark();
  await page.click(`${strip(2)} .send-add`);
  await page.click(".menu-item:has-text('Reverb')");
  assert.deepEqual(await host.waitFor("addSend", () => true, mark), { trackId: 2, target: 3, slot: 0, sidechain: false });

  // A sidechain input of a plugin elsewhere, and a new FX channel.
  host.emit("tracks", mixTracks({ sidechainTargets: [{ channel: 0, slot: 41, name: "Glue", channelName: "Main" }, { channel: 2, slot: 21, name: "Warmth", channelName: "Vocal" }] }));
  await page.waitForFunction(() => Hub.state.tracks.sidechainTargets.length === 2);
  mark = host.mark();
  await page.click(`${strip(2)} .send-add`);
  assert.deepEqual(await page.$$eval(".menu-item .menu-label", (n) => n.map((x) => x.textContent)), ["Reverb", "Sidechain: Glue · Main", "New FX Channel"]);
  await page.click(".menu-item:has-text('Sidechain: Glue')");
  assert.deepEqual(await host.waitFor("addSend", () => true, mark), { trackId: 2, target: 0, slot: 41, sidechain: true });
  mark = host.mark();
  await page.click(`${strip(1)} .send-add`);
  await page.click(".menu-item:has-text('New FX Channel')");
  assert.deepEqual(await host.waitFor("addFxChannel", () => true, mark), { from: 1 });
  await page.close();
});

test("inserts: bypass, open, move within a strip, transfer to another, add and replace through the chooser", async () => {
  const page = await openConsole();
  let since = host.mark();
  await page.click(`${strip(1)} .console-insert[data-insert-id='12'] .insert-power`);
  assert.deepEqual(await host.waitFor("bypassInsert", () => true, since), { trackId: 1, insertId: 12, bypass: false });
  since = host.mark();
  await page.click(`${strip(0)} .console-insert[data-insert-id='41'] .insert-power`);
  assert.deepEqual(await host.waitFor("bypassInsert", () => true, since), { trackId: 0, insertId: 41, bypass: true });
  since = host.mark();
  await page.click(`${strip(1)} .console-instrument .insert-power`);
  assert.deepEqual(await host.waitFor("pluginOn", () => true, since), { channel: 1, slot: 0, on: false });
  since = host.mark();
  await page.click(`${strip(1)} .console-insert[data-insert-id='13'] .insert-name`);
  assert.deepEqual(await host.waitFor("openPluginScreen", () => true, since), { channel: 1, slot: 13 });

  // Squeeze (first) dropped on Tilt's lower half goes last; Tilt onto Squeeze's upper half first.
  const cases = [
    { from: 11, onto: 13, below: true, position: 2 },
    { from: 13, onto: 11, below: false, position: 0 },
    { from: 12, onto: 13, below: false, position: 1, none: true },
  ];
  for (const c of cases) {
    since = host.mark();
    const target = await page.locator(`${strip(1)} .console-insert[data-insert-id='${c.onto}']`).boundingBox();
    await drag(page, `${strip(1)} .console-insert[data-insert-id='${c.from}'] .insert-name`, 0, 8,
      { x: target.x + target.width / 2, y: target.y + target.height * (c.below ? 0.85 : 0.15) });
    if (c.none) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      continue;
    }
    assert.deepEqual(await host.waitFor("moveInsert", () => true, since), { trackId: 1, insertId: c.from, position: c.position });
  }
  assert.equal(host.of("openPluginScreen", since).length, 0, "a drag opens nothing");

  // Onto the Vocal's strip, before its Warmth; and onto Main's empty end.
  since = host.mark();
  const warmth = await page.locator(`${strip(2)} .console-insert[data-insert-id='21']`).boundingBox();
  await drag(page, `${strip(1)} .console-insert[data-insert-id='12'] .insert-name`, 0, 8, { x: warmth.x + 20, y: warmth.y + 3 });
  assert.deepEqual(await host.waitFor("transferInsert", () => true, since), { from: 1, to: 2, insertId: 12, position: 0 });
  since = host.mark();
  const glue = await page.locator(`${strip(0)} .console-insert`).boundingBox();
  await drag(page, `${strip(2)} .console-insert[data-insert-id='21'] .insert-name`, 0, 8, { x: glue.x + 20, y: glue.y + glue.height - 2 });
  assert.deepEqual(await host.waitFor("transferInsert", () => true, since), { from: 2, to: 0, insertId: 21, position: 1 });
  assert.equal(host.of("moveInsert", since).length, 0);

  // The chooser lists the library's effects, by name as text.
  host.emit("library", { entries: [
    { file: "/p/Crush.clap", id: "com.crush", name: "<b>Crush</b>", vendor: "X", kind: "effect", format: "CLAP", hidden: false, missing: false, favorite: false },
    { file: "/p/Synth.clap", id: "com.synth", name: "Synth", vendor: "X", kind: "instrument", format: "CLAP", hidden: false, missing: false },
    { file: "/p/Hidden.clap", id: "com.hidden", name: "Hidden", vendor: "X", kind: "effect", format: "CLAP", hidden: true, missing: false },
  ] });
  since = host.mark();
  await page.click(`${strip(2)} .insert-add`);
  await page.waitForSelector(".plugin-chooser .chooser-item");
  assert.deepEqual(await page.$$eval(".plugin-chooser .chooser-name", (n) => n.map((x) => x.textContent)), ["<b>Crush</b>"]);
  await page.click(".plugin-chooser .chooser-item");
  assert.deepEqual(await host.waitFor("loadPlugin", () => true, since), { trackId: 2, file: "/p/Crush.clap", pluginId: "com.crush", position: -1, replaceInsertId: 0 });
  assert.equal(await page.locator(".plugin-chooser").count(), 0);

  since = host.mark();
  await page.click(`${strip(1)} .console-insert[data-insert-id='11']`, { button: "right" });
  await page.click(".menu-item:has-text('Replace')");
  await page.fill(".plugin-chooser .chooser-filter", "crush");
  await page.click(".plugin-chooser .chooser-item");
  assert.deepEqual(await host.waitFor("loadPlugin", () => true, since), { trackId: 1, file: "/p/Crush.clap", pluginId: "com.crush", position: -1, replaceInsertId: 11 });
  since = host.mark();
  await page.click(`${strip(1)} .console-insert[data-insert-id='11']`, { button: "right" });
  await page.click(".menu-item:has-text('Remove')");
  assert.deepEqual(await host.waitFor("removeInsert", () => true, since), { trackId: 1, insertId: 11 });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("meters come from status: tracks and Main, fader following automation, nothing while hidden", async () => {
  const page = await openConsole();
  host.emit("status", idleStatus({}, { peakLeft: 0.7, peakRight: 0.2,
    trackMeters: [{ id: 1, left: 0.5, right: 0.25 }, { id: 2, left: 1.1, right: 0, volume: -12, pan: 0.5 }, { id: 99, left: 1, right: 1 }] }));
  await page.waitForFunction(() => document.querySelector("canvas.strip-meter[data-id='2']").dataset.peakLeft === "1.1");
  const peaks = (id) => page.$eval(`canvas.strip-meter[data-id='${id}']`, (c) => [c.dataset.peakLeft, c.dataset.peakRight]);
  assert.deepEqual(await peaks(1), ["0.5", "0.25"]);
  assert.deepEqual(await peaks(0), ["0.7", "0.2"]);
  // What shows falls from those peaks.
  const read = (id) => page.$eval(`canvas.strip-meter[data-id='${id}']`, (c) => [Number(c.dataset.left), Number(c.dataset.right)]);
  const [l1, r1] = await read(1);
  assert.ok(l1 <= 0.5 && r1 <= 0.25 && r1 <= l1, `${l1} ${r1}`);
  // The left half lit, the silent right half dark.
  await page.waitForFunction(() => {
    const c = document.querySelector("canvas.strip-meter[data-id='2']");
    const at = (x) => Array.from(c.getContext("2d").getImageData(x, c.height - 2, 1, 1).data).slice(0, 3).join();
    return at(1) !== "17,18,20" && at(c.width - 1) === "17,18,20";
  });
  assert.equal(await page.textContent(`${strip(2)} .volume-text`), "-12.0");
  assert.equal(Number(await page.getAttribute(`${strip(2)} .mix-fader`, "data-db")), -12);
  assert.equal(await page.textContent(`${strip(2)} .pan-text`), "R50");

  // The meters fall back to nothing once the peaks stop.
  host.emit("status", idleStatus());
  await page.waitForFunction(() => Number(document.querySelector("canvas.strip-meter[data-id='2']").dataset.left) === 0, null, { timeout: 15000 });

  // Hidden, the console draws no meter.
  await page.evaluate(() => Hub.run("toggleConsole"));
  host.emit("status", idleStatus({}, { trackMeters: [{ id: 1, left: 0.9, right: 0.9 }] }));
  await page.waitForFunction(() => Hub.state.status.trackMeters.length === 1);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal((await read(1))[0], 0);
  assert.deepEqual(await peaks(1), ["0.5", "0.25"]);
  assert.deepEqual(page.errors, []);
  await page.close();
});
