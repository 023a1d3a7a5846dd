// State from the program drawn on the hub page: the track list, the
// transport bar, the song, and the fader law the faders follow.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, untitledSong, twoTracks, idleStatus, channel, defaultSettings } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

test("the page's fader follows the fader law at its table's points and beyond", async () => {
  const page = await host.open();
  const points = [[0.05, -72], [0.14, -48], [0.24, -36], [0.36, -24], [0.52, -12], [0.64, -6], [0.78, 0], [0.91, 6], [1.0, 10]];
  const results = await page.evaluate((pts) => pts.map(([p, db]) => [Hub.faderPositionToDb(p), Hub.dbToFaderPosition(db)]), points);
  points.forEach(([p, db], i) => {
    const [toDb, toPosition] = results[i];
    assert.ok(Math.abs(toDb - db) < 1e-9, `position ${p} gives ${toDb}`);
    if (db > -72) assert.ok(Math.abs(toPosition - p) < 1e-9, `${db} dB gives ${toPosition}`);
  });
  const edges = await page.evaluate(() => ({
    bottom: Hub.dbToFaderPosition(-72),
    justAbove: Hub.dbToFaderPosition(-71.9),
    top: Hub.dbToFaderPosition(12),
    zero: Hub.faderPositionToDb(0),
    over: Hub.faderPositionToDb(1.5),
    notANumber: Hub.dbToFaderPosition(NaN),
    between: Hub.faderPositionToDb(0.71),
  }));
  assert.equal(edges.bottom, 0);
  assert.ok(edges.justAbove > 0.05 && edges.justAbove < 0.051, String(edges.justAbove));
  assert.equal(edges.top, 1);
  assert.ok(Math.abs(edges.zero - -85.3333333) < 1e-6, String(edges.zero));
  assert.equal(edges.over, 10);
  assert.equal(edges.notANumber, 0);
  assert.ok(Math.abs(edges.between - -3) < 1e-9, String(edges.between));
  await page.close();
});

test("the tracks are drawn from \"tracks\": names as text, numbers, groups, faders and options", async () => {
  const tracks = twoTracks({
    selected: 2,
    tracks: [
      channel(1, 1, "<img src=x onerror=alert(1)>", "instrument", { volume: -12, pan: -0.5, mute: true, colour: "#FF0000" }),
      channel(2, 2, "Vocal", "audio", { recordArm: true, frozen: true, message: "The plugin <b>X</b> is missing." }),
    ],
    fxChannels: [channel(3, 0, "Reverb", "fx")],
    busChannels: [channel(4, 0, "Drums", "bus", { solo: true })],
    master: { volume: 6, mute: true, inserts: [], loading: "", message: "" },
  });
  const page = await host.open({ tracks });
  await page.waitForSelector("#track-list .track[data-id='4']");
  const rows = await page.$$eval("#track-list .track", (nodes) => nodes.map((n) => ({
    id: Number(n.dataset.id),
    kind: n.dataset.kind,
    name: n.querySelector(".name").textContent,
    number: n.querySelector(".number").textContent,
    current: n.classList.contains("current"),
    on: Array.from(n.querySelectorAll(".track-toggle.on")).map((b) => b.dataset.toggle),
    volume: n.querySelector(".volume-text").textContent,
    pan: n.querySelector(".pan-text").textContent,
    message: (n.querySelector(".message") || {}).textContent || "",
  })));
  assert.deepEqual(rows.map((r) => [r.id, r.kind, r.number]), [[1, "instrument", "1"], [2, "audio", "2"], [3, "fx", ""], [4, "bus", ""]]);
  assert.equal(rows[0].name, "<img src=x onerror=alert(1)>");
  assert.equal(await page.locator("#track-list img").count(), 0);
  assert.deepEqual(rows[0].on, ["mute"]);
  assert.equal(rows[0].volume, "-12.0");
  assert.equal(rows[0].pan, "L50");
  assert.ok(rows[1].current);
  assert.deepEqual(rows[1].on, ["recordArm"]);
  assert.equal(rows[1].message, "The plugin <b>X</b> is missing.");
  assert.deepEqual(rows[3].on, ["solo"]);
  assert.equal(await page.inputValue("#track-list .track[data-id='1'] input.volume"), "520");
  assert.deepEqual(await page.$$eval("#track-list .track-group-title", (n) => n.map((x) => x.textContent)), ["FX channels", "Buses"]);
  assert.equal(await page.textContent("#master-strip .volume-text"), "+6.0");
  assert.equal(await page.getAttribute("#master-strip [data-toggle='mute']", "aria-pressed"), "true");

  host.emit("settings", defaultSettings({ trackOptions: { showTrackNumbers: false, colorizeTracks: true } }));
  await page.waitForFunction(() => document.querySelector("#track-list .track[data-id='1'] .number").hidden);
  const tint = await page.$eval("#track-list .track[data-id='1']", (n) => n.style.getPropertyValue("--track-colour"));
  assert.equal(tint, "#FF0000");

  host.emit("tracks", twoTracks({ tracks: [], fxChannels: [], busChannels: [] }));
  await page.waitForSelector("#track-list .empty");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the transport bar and the meters are drawn from \"status\"", async () => {
  const page = await host.open();
  host.emit("status", idleStatus({ playing: true, ppq: 5.25, seconds: 62.5, bpm: 98.5, numerator: 4, denominator: 4, loop: true, recording: true },
    { cpu: 0.456, peakLeft: 1.0, peakRight: 0.1, trackMeters: [{ id: 1, left: 0.5, right: 0.25, inputLeft: 0, inputRight: 0, volume: -6, pan: 0.25 }] }));
  await page.waitForFunction(() => document.getElementById("transport-position").textContent === "2.2.2");
  const bar = await page.evaluate(() => ({
    clock: document.getElementById("transport-clock").textContent,
    bpm: document.getElementById("tempo-bpm").value,
    cpu: document.getElementById("transport-cpu").textContent,
    play: document.querySelector(".transport-button.play").getAttribute("aria-pressed"),
    loop: document.querySelector(".transport-button.loop").getAttribute("aria-pressed"),
    record: document.querySelector(".transport-button.record").getAttribute("aria-pressed"),
    metronome: document.querySelector(".transport-button.metronome").getAttribute("aria-pressed"),
  }));
  assert.deepEqual(bar, { clock: "1:02.500", bpm: "98.5", cpu: "CPU 46%", play: "true", loop: "true", record: "true", metronome: "false" });

  // Meters: the canvas shows the peaks, and automation moves the fader.
  const lit = await page.evaluate(() => {
    const count = (canvas) => {
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 30 || data[i + 1] > 30) ++n;
      return n;
    };
    return {
      main: count(document.getElementById("main-meter")),
      track: count(document.querySelector("#track-list .track[data-id='1'] canvas.meter")),
      quiet: count(document.querySelector("#track-list .track[data-id='2'] canvas.meter")),
    };
  });
  assert.ok(lit.main > 0 && lit.track > 0, JSON.stringify(lit));
  assert.equal(lit.quiet, 0);
  assert.equal(await page.textContent("#track-list .track[data-id='1'] .volume-text"), "-6.0");
  assert.equal(await page.textContent("#track-list .track[data-id='1'] .pan-text"), "R25");

  const cases = [
    [{ ppq: 0, numerator: 4, denominator: 4 }, "1.1.1"],
    [{ ppq: 0.75, numerator: 6, denominator: 8 }, "1.2.2"],
    [{ ppq: 12, numerator: 3, denominator: 4 }, "5.1.1"],
  ];
  for (const [transport, text] of cases) {
    host.emit("status", idleStatus(transport));
    await page.waitForFunction((t) => document.getElementById("transport-position").textContent === t, text);
  }
  host.emit("status", idleStatus({}, { deviceOpen: false, deviceName: "" }));
  await page.waitForFunction(() => document.getElementById("transport-device").textContent === "No audio device");
  await page.close();
});

test("the song is drawn from \"song\": title, start page, recent songs and the view it keeps", async () => {
  const page = await host.open({ song: untitledSong({ welcome: true, recent: [
    { name: "<b>Bold</b>", path: "/s/Bold.tksong", exists: true, time: 1765000000000 },
    { name: "Gone", path: "/s/Gone.tksong", exists: false, time: 0 },
  ] }) });
  await page.waitForSelector("#start-page:not([hidden])");
  const recent = await page.$$eval(".recent-song", (n) => n.map((b) => [b.querySelector(".recent-name").textContent, b.disabled, b.querySelector(".recent-when").textContent]));
  assert.equal(recent[0][0], "<b>Bold</b>");
  assert.equal(recent[0][1], false);
  assert.deepEqual(recent[1], ["Gone", true, "Not found"]);
  assert.equal(await page.locator(".recent b").count(), 0);

  host.emit("song", untitledSong({ name: "Demo", path: "/s/Demo.tksong", changed: true, opened: true, welcome: false,
    view: { sizes: { tracks: 500 }, panels: { tracks: true } } }));
  await page.waitForFunction(() => document.getElementById("song-title").textContent === "Demo *");
  assert.equal(await page.isHidden("#start-page"), true);
  assert.equal(await page.$eval("#track-panel", (n) => n.style.width), "500px");

  // The view the page changes goes back to the song.
  const since = host.mark();
  await page.evaluate(() => Hub.run("toggleTrackList"));
  const saved = await host.waitFor("songView", () => true, since);
  assert.deepEqual(saved, { view: { sizes: { tracks: 500 }, panels: { tracks: false } } });
  assert.equal(await page.isHidden("#track-panel"), true);

  // A song opened without a view starts from the page's defaults.
  host.emit("song", untitledSong({ name: "Other", opened: true, view: null }));
  await page.waitForFunction(() => document.getElementById("song-title").textContent === "Other");
  assert.equal(await page.isVisible("#track-panel"), true);
  assert.equal(await page.$eval("#track-panel", (n) => n.style.width), "340px");
  await page.close();
});

test("the track list's width is dragged and kept with the song", async () => {
  const page = await host.open({ song: untitledSong({ opened: true, view: null }) });
  const box = await page.locator("#track-splitter").boundingBox();
  const since = host.mark();
  await page.mouse.move(box.x + 2, box.y + 100);
  await page.mouse.down();
  await page.mouse.move(box.x + 102, box.y + 100, { steps: 4 });
  await page.mouse.up();
  const saved = await host.waitFor("songView", () => true, since);
  assert.equal(saved.view.sizes.tracks, 440);
  await page.close();
});
