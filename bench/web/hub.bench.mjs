// The hub page's heavy state in headless Chromium, served by the tests' page
// host: a "tracks" of 200 tracks holding 10,000 notes, and "status" at twenty
// a second with 128 track meters. Reports the page's time per event and, for
// the status stream, the share of its 50 ms it takes.
import { PageHost, channel, twoTracks, idleStatus } from "../../tests/web/page-host.mjs";

function bigTracks(trackCount, noteCount) {
  const perTrack = Math.ceil(noteCount / trackCount);
  const tracks = [];
  for (let i = 1; i <= trackCount; ++i) {
    const notes = [];
    for (let n = 0; n < perTrack; ++n) {
      notes.push({ pitch: 36 + ((i + n) % 60), start: n * 0.25, length: 0.25, velocity: 0.8 });
    }
    tracks.push(channel(i, i, "Track " + i, i % 2 ? "instrument" : "audio", {
      instrument: i % 2 ? { name: "Marnox", bypass: false } : null,
      clips: [{ id: i * 10, start: 0, length: perTrack * 0.25, name: "Clip " + i, notes }],
    }));
  }
  return twoTracks({ tracks, fxChannels: [], busChannels: [], selected: 1 });
}

function statusWithMeters(count, k) {
  const trackMeters = [];
  for (let i = 1; i <= count; ++i) {
    const v = ((i * 7 + k * 13) % 100) / 100;
    trackMeters.push({ id: i, left: v, right: v * 0.8, inputLeft: 0, inputRight: 0 });
  }
  return idleStatus({ playing: true, ppq: k * 0.1, seconds: k * 0.05 }, { peakLeft: 0.7, peakRight: 0.6, trackMeters });
}

function report(name, samples, unit, extra = "") {
  samples.sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = samples[Math.floor(samples.length / 2)];
  console.log(`${name.padEnd(44)} mean ${mean.toFixed(2)} ${unit}  median ${median.toFixed(2)} ${unit}  max ${samples[samples.length - 1].toFixed(2)} ${unit}${extra}`);
}

const host = await PageHost.start();
try {
  const page = await host.open();

  // "tracks" of 200 tracks and 10,000 notes: parsed from its text as the
  // bridge delivers it, then handled by every listener of the page.
  const tracksText = JSON.stringify(bigTracks(200, 10000));
  const tracksTimes = await page.evaluate((text) => {
    const times = [];
    for (let run = 0; run < 15; ++run) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("tracks", text);
      times.push(performance.now() - t0);
    }
    return times;
  }, tracksText);
  report("tracks: 200 tracks, 10,000 notes", tracksTimes, "ms", `  (${(tracksText.length / 1e6).toFixed(2)} MB)`);

  // The same over the socket: from the host's send to the page having drawn it.
  const socketTimes = [];
  for (let run = 0; run < 5; ++run) {
    await page.evaluate(() => { window.__benchSeen = 0; Hub.on("tracks", () => { window.__benchSeen = performance.now(); }); });
    const t0 = Date.now();
    host.emit("tracks", JSON.parse(tracksText));
    await page.waitForFunction(() => window.__benchSeen > 0, null, { timeout: 60000 });
    socketTimes.push(Date.now() - t0);
  }
  report("tracks over the bridge, sent to drawn", socketTimes, "ms");

  // Put 128 tracks in the list so every meter has a canvas to draw.
  host.emit("tracks", bigTracks(128, 128));
  await page.waitForSelector("#track-list .track[data-id='128']");
  const statusTexts = [];
  for (let k = 0; k < 200; ++k) statusTexts.push(JSON.stringify(statusWithMeters(128, k)));
  const statusTimes = await page.evaluate((texts) => {
    const times = [];
    for (const text of texts) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("status", text);
      times.push(performance.now() - t0);
    }
    return times;
  }, statusTexts);
  const mean = statusTimes.reduce((a, b) => a + b, 0) / statusTimes.length;
  report("status: 128 meters", statusTimes, "ms", `  (${(mean / 50 * 100).toFixed(1)}% of its 50 ms)`);
  await page.close();
} finally {
  await host.stop();
}
