// The arrangement with a full song in headless Chromium, served by the tests'
// page host: 200 tracks holding 10,000 notes and an hour-long audio file's
// peaks. Reports the time of one whole drawing after "tracks", per step of
// horizontal and vertical scrolling and per zoom step, and the playhead's
// frame while "status" comes twenty times a second.
// Run: VELMOR_PAGE_HOST=build/tests/velmor_page_host NODE_PATH=$PWD/web/node_modules node bench/web/arrange.bench.mjs
import { PageHost, channel, twoTracks, idleStatus } from "../../tests/web/page-host.mjs";

function fullSong(trackCount, noteCount) {
  const perTrack = Math.ceil(noteCount / trackCount);
  const tracks = [];
  for (let i = 1; i <= trackCount; ++i) {
    const audio = i % 4 === 0;
    const clips = [];
    for (let c = 0; c < 4; ++c) {
      const notes = [];
      if (!audio) for (let n = 0; n < perTrack / 4; ++n) notes.push([36 + ((i + n) % 48), n * 0.25, 0.25, 100]);
      clips.push(audio
        ? { id: i * 10 + c, start: c * 32, length: 32, offset: 0, recording: false, notes: [], audioFile: "/bench/long.wav",
          fileName: "long", audioOffset: c * 60, audioLength: 60, gain: 0, fadeIn: 0, fadeOut: 0, missing: false }
        : { id: i * 10 + c, start: c * 32, length: 32, offset: 0, recording: false, notes });
    }
    tracks.push(channel(i, i, "Track " + i, audio ? "audio" : "instrument", { clips,
      automation: i % 10 === 0 ? [{ kind: "volume", slot: 0, param: 0, points: [[0, -6], [64, 0], [128, -12]] }] : [] }));
  }
  return twoTracks({ tracks, fxChannels: [], busChannels: [], selected: 1 });
}

function report(name, samples, unit) {
  samples.sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  console.log(`${name.padEnd(44)} mean ${mean.toFixed(2)} ${unit}  median ${samples[Math.floor(samples.length / 2)].toFixed(2)} ${unit}  max ${samples[samples.length - 1].toFixed(2)} ${unit}`);
}

const host = await PageHost.start();
try {
  const page = await host.open({ tracks: null });
  const peaks = [];
  for (let i = 0; i < 3600 * 48000 / 512; ++i) { const v = (i * 37) % 127; peaks.push(v, -v); }
  host.emit("audioPeaks", { file: "/bench/long.wav", rate: 48000, bucket: 512, length: 3600, peaks });
  await page.waitForFunction(() => Hub.arrange.model().peaks.length === 1);

  const text = JSON.stringify(fullSong(200, 10000));
  // One drawing: from the state's arrival to the end of the frame that draws it.
  const drawTimes = await page.evaluate(async (json) => {
    const times = [];
    for (let run = 0; run < 10; ++run) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("tracks", json);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - t0);
    }
    return times;
  }, text);
  report("tracks drawn: 200 tracks, 10,000 notes", drawTimes, "ms");

  const steps = async (fn) => page.evaluate(async (body) => {
    const step = new Function("i", body);
    const times = [];
    for (let i = 0; i < 60; ++i) {
      const t0 = performance.now();
      step(i);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - t0);
    }
    return times;
  }, fn);
  report("horizontal scroll step (frame)", await steps("Hub.arrange.scrollTo(i * 2)"), "ms");
  report("vertical scroll step (frame)", await steps("document.getElementById('track-list').scrollTop = i * 120"), "ms");
  report("zoom step (frame)", await steps("Hub.arrange.zoomBy(i % 2 ? 1.25 : 0.8)"), "ms");

  // The playhead alone: "status" at twenty a second only redraws the overlay.
  const statusText = JSON.stringify(idleStatus({ playing: true, ppq: 3 }));
  const statusTimes = await page.evaluate(async (json) => {
    const times = [];
    for (let k = 0; k < 60; ++k) {
      const status = JSON.parse(json);
      status.transport.ppq = 3 + k * 0.1;
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("status", status);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      times.push(performance.now() - t0);
    }
    return times;
  }, statusText);
  report("status with the playhead moving (frame)", statusTimes, "ms");
  await page.close();
} finally {
  await host.stop();
}
