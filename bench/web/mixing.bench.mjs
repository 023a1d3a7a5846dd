// The mixing views in headless Chromium, served by the tests' page host: the
// console with 128 strips under "status" at twenty a second, and the board
// with 64 strips, drawn and moved by new values. Reports the page's time per
// event and per drawn frame.
import { PageHost, manyTracks, idleStatus, boardState } from "../../tests/web/page-host.mjs";

function statusWithMeters(count, k) {
  const trackMeters = [];
  for (let i = 1; i <= count; ++i) {
    const v = ((i * 7 + k * 13) % 100) / 100;
    trackMeters.push({ id: i, left: v, right: v * 0.8, inputLeft: 0, inputRight: 0 });
  }
  return idleStatus({ playing: true, ppq: k * 0.1, seconds: k * 0.05 }, { peakLeft: 0.7, peakRight: 0.6, trackMeters });
}

function boardMeters(ids, k) {
  const strips = {};
  for (const id of ids) {
    const v = ((id * 7 + k * 13) % 100) / 100;
    strips[String(id)] = [v / 2, v / 2, v, v * 0.8, (k % 7) / 2, 0];
  }
  return { board: { strips, master: [0.3, 0.3, 0.7, 0.6, 1, 0] } };
}

function report(name, samples, unit, extra = "") {
  samples.sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = samples[Math.floor(samples.length / 2)];
  console.log(`${name.padEnd(46)} mean ${mean.toFixed(2)} ${unit}  median ${median.toFixed(2)} ${unit}  max ${samples[samples.length - 1].toFixed(2)} ${unit}${extra}`);
}

// Plays status texts at 20 a second for about four seconds and measures
// each event's handling and each animation frame's length meanwhile.
async function stream(page, texts) {
  return page.evaluate((all) => new Promise((resolve) => {
    const events = [], frames = [];
    let last = performance.now(), k = 0, running = true;
    const tick = (now) => { frames.push(now - last); last = now; if (running) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
    const timer = setInterval(() => {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("status", all[k % all.length]);
      events.push(performance.now() - t0);
      if (++k === 80) { clearInterval(timer); running = false; setTimeout(() => resolve({ events, frames: frames.slice(2) }), 100); }
    }, 50);
  }), texts);
}

const host = await PageHost.start();
try {
  // The console: 128 strips.
  let page = await host.open({ tracks: manyTracks(128) });
  await page.evaluate(() => Hub.run("toggleConsole"));
  await page.waitForSelector(".console-strip[data-id='128']");
  // Every strip changed (all faders moved), and one strip changed.
  const changed = (k, all) => {
    const t = manyTracks(128);
    for (const c of t.tracks) if (all || c.id === 64) c.volume = -k;
    return JSON.stringify(t);
  };
  const timeTracks = (texts) => page.evaluate((all) => all.map((text) => {
    const t0 = performance.now();
    window.__JUCE__.backend.emitByBackend("tracks", text);
    return performance.now() - t0;
  }), texts);
  report("console: tracks, all 128 strips changed", await timeTracks([1, 2, 3, 4, 5, 6, 7, 8].map((k) => changed(k, true))), "ms");
  report("console: tracks, one strip changed", await timeTracks([1, 2, 3, 4, 5, 6, 7, 8].map((k) => changed(k, false))), "ms");
  const statusTexts = [];
  for (let k = 0; k < 40; ++k) statusTexts.push(JSON.stringify(statusWithMeters(128, k)));
  let run = await stream(page, statusTexts);
  report("console: status with 128 meters", run.events, "ms");
  report("console: frames meanwhile", run.frames, "ms");
  await page.close();

  // The board: 64 strips.
  const ids = Array.from({ length: 64 }, (_, i) => i + 1);
  page = await host.open({ tracks: manyTracks(64) });
  await page.selectOption("#studio-select", "board");
  const boardText = JSON.stringify(boardState(ids));
  const boardDraw = await page.evaluate((text) => {
    const t0 = performance.now();
    window.__JUCE__.backend.emitByBackend("board", text);
    return [performance.now() - t0];
  }, boardText);
  await page.waitForSelector(".board-strip[data-strip='64']");
  report("board: 64 strips built", boardDraw, "ms");
  const moved = [];
  for (let k = 0; k < 10; ++k) {
    const b = boardState(ids);
    for (const s of b.strips) s.values.trim = (k % 20) - 10;
    moved.push(JSON.stringify(b));
  }
  const moveTimes = await page.evaluate((texts) => texts.map((text) => {
    const t0 = performance.now();
    window.__JUCE__.backend.emitByBackend("board", text);
    return performance.now() - t0;
  }), moved);
  report("board: new values for 64 strips", moveTimes, "ms");
  const meterTexts = [];
  for (let k = 0; k < 40; ++k) meterTexts.push(JSON.stringify(idleStatus({ playing: true }, boardMeters(ids, k))));
  run = await stream(page, meterTexts);
  report("board: status with 64 strip meters", run.events, "ms");
  report("board: frames meanwhile", run.frames, "ms");
  await page.close();
} finally {
  await host.stop();
}
