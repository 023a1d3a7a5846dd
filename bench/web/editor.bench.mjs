// The piano roll and the audio editor in headless Chromium, served by the
// tests' page host: a roll open on a clip of 10,000 notes (drawing a frame,
// taking a "tracks" while open, a rubber band over every note, one edit of
// them all) and the audio editor on ten minutes of fine peaks (taking the
// event, drawing a frame zoomed out and zoomed in).
import { PageHost, channel, twoTracks } from "../../tests/web/page-host.mjs";

function bigClipTracks(noteCount) {
  const notes = [];
  for (let n = 0; n < noteCount; ++n) notes.push([36 + ((n * 7) % 60), n * 0.125, 0.125, 40 + (n % 80)]);
  const audio = {
    id: 9, start: 0, length: 1200, offset: 0, recording: false, notes: [], audioFile: "/bench/long.wav", fileName: "long",
    audioOffset: 0, audioLength: 600, gain: 0, fadeIn: 0.5, fadeOut: 0.5, missing: false,
  };
  return twoTracks({
    selected: 1,
    tracks: [
      channel(1, 1, "Big", "instrument", { clips: [{ id: 7, start: 0, length: noteCount * 0.125, offset: 0, recording: false, notes }] }),
      channel(2, 2, "Long", "audio", { mono: true, sources: [], clips: [audio] }),
    ],
  });
}

function longPeaks(seconds) {
  const count = Math.ceil(seconds * 48000 / 64);
  const peaks = new Array(count * 2);
  for (let i = 0; i < count; ++i) {
    const v = Math.round(127 * Math.abs(Math.sin(i / 300)));
    peaks[2 * i] = v;
    peaks[2 * i + 1] = -v;
  }
  return { file: "/bench/long.wav", rate: 48000, bucket: 64, peaks };
}

function report(name, samples, unit, extra = "") {
  samples.sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = samples[Math.floor(samples.length / 2)];
  console.log(`${name.padEnd(44)} mean ${mean.toFixed(2)} ${unit}  median ${median.toFixed(2)} ${unit}  max ${samples[samples.length - 1].toFixed(2)} ${unit}${extra}`);
}

const host = await PageHost.start();
try {
  const tracks = bigClipTracks(10000);
  const page = await host.open({ tracks });
  await page.evaluate(() => Hub.run("openEditor"));
  await page.waitForFunction(() => Hub.editor && Hub.editor.isOpen());

  const roll = await page.evaluate((text) => {
    const draw = [], take = [], band = [], edit = [];
    for (let run = 0; run < 30; ++run) {
      const t0 = performance.now();
      Hub.editor.redraw();
      draw.push(performance.now() - t0);
    }
    for (let run = 0; run < 10; ++run) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("tracks", text);
      take.push(performance.now() - t0);
    }
    // A rubber band dragged across the whole clip: every move tests every note.
    const canvas = document.querySelector(".piano-roll canvas");
    const box = canvas.getBoundingClientRect();
    const g = Hub.editor.geometry();
    const at = (x, y, type) => canvas.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, pointerId: 1 }));
    const x0 = box.left + g.keyW + 2, y0 = box.top + g.gridTop + 2;
    at(x0, y0, "pointerdown");
    for (let k = 1; k <= 40; ++k) {
      const t0 = performance.now();
      at(x0 + k * 20, y0 + k * 4, "pointermove");
      band.push(performance.now() - t0);
    }
    at(x0 + 800, y0 + 160, "pointerup");
    for (let run = 0; run < 5; ++run) {
      Hub.run("editorSelectAll");
      const t0 = performance.now();
      Hub.editor.changeNotes("Velocity", (n) => { n.v = 30 + run; });
      edit.push(performance.now() - t0);
    }
    return { draw, take, band, edit };
  }, JSON.stringify(tracks));
  report("roll: one frame of 10,000 notes", roll.draw, "ms");
  report("roll open: \"tracks\" with its 10,000 notes", roll.take, "ms");
  report("roll: a rubber-band move over 10,000 notes", roll.band, "ms");
  report("roll: one edit of 10,000 notes", roll.edit, "ms");

  // The audio editor on ten minutes of fine peaks.
  await page.evaluate(() => Hub.emit("clipOpen", { track: 2, clip: 9, kind: "audio" }));
  await page.waitForFunction(() => Hub.audioEditor.isOpen());
  const peaksText = JSON.stringify(longPeaks(600));
  const audio = await page.evaluate((text) => {
    const take = [], wide = [], close = [];
    for (let run = 0; run < 5; ++run) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("audioPeaksFine", text);
      take.push(performance.now() - t0);
    }
    for (let run = 0; run < 20; ++run) {
      const t0 = performance.now();
      Hub.audioEditor.redraw();
      wide.push(performance.now() - t0);
    }
    for (let k = 0; k < 10; ++k) Hub.run("audioEditorZoomIn");
    for (let run = 0; run < 20; ++run) {
      const t0 = performance.now();
      Hub.audioEditor.redraw();
      close.push(performance.now() - t0);
    }
    return { take, wide, close };
  }, peaksText);
  report("audio: \"audioPeaksFine\" of ten minutes", audio.take, "ms", `  (${(peaksText.length / 1e6).toFixed(2)} MB)`);
  report("audio: one frame, whole clip", audio.wide, "ms");
  report("audio: one frame, zoomed in", audio.close, "ms");
  await page.close();
} finally {
  await host.stop();
}
