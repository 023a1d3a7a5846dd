// The Browser in headless Chromium, served by the tests' page host: a
// "library" of 5000 plugins handled and listed, a search typed into it, and
// scrolling through the whole list. Reports the page's time per step.
import { PageHost, pluginLibrary, pluginEntry } from "../../tests/web/page-host.mjs";

function bigLibrary(count) {
  const kinds = ["instrument", "effect", "noteEffect"];
  const categories = ["Synth", "Reverb", "Delay", "Dynamics", "EQ", "Note FX"];
  const entries = [];
  for (let i = 0; i < count; ++i) {
    entries.push(pluginEntry("Plugin " + i, {
      id: "bench." + i, file: "/plugins/Maker " + (i % 60) + "/Plugin " + i + ".vst3", vendor: "Maker " + (i % 60),
      kind: kinds[i % 3], category: categories[i % categories.length], favorite: i % 97 === 0,
      features: ["audio-effect", categories[i % categories.length].toLowerCase()],
    }));
  }
  return pluginLibrary({ entries });
}

function report(name, samples, unit) {
  samples.sort((a, b) => a - b);
  const mean = samples.reduce((a, b) => a + b, 0) / samples.length;
  const median = samples[Math.floor(samples.length / 2)];
  console.log(`${name.padEnd(44)} mean ${mean.toFixed(2)} ${unit}  median ${median.toFixed(2)} ${unit}  max ${samples[samples.length - 1].toFixed(2)} ${unit}`);
}

const host = await PageHost.start();
try {
  const page = await host.open();
  await page.evaluate(() => Hub.run("showPluginBrowser"));
  const text = JSON.stringify(bigLibrary(5000));

  // "library" parsed as the bridge delivers it, handled, and the list drawn
  // in the next frame.
  const libraryTimes = await page.evaluate(async (json) => {
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    const times = [];
    for (let run = 0; run < 15; ++run) {
      const t0 = performance.now();
      window.__JUCE__.backend.emitByBackend("library", json);
      await frame();
      await frame();
      times.push(performance.now() - t0);
    }
    return times;
  }, text);
  report("library: 5000 plugins, handled and drawn", libraryTimes, "ms");

  // A search typed a letter at a time, each filtering all 5000.
  const searchTimes = await page.evaluate(() => {
    const box = document.querySelector(".browser-search");
    const times = [];
    for (const typed of ["m", "ma", "mak", "make", "maker", "maker 1", "maker 12", ""]) {
      const t0 = performance.now();
      box.value = typed;
      box.dispatchEvent(new Event("input"));
      times.push(performance.now() - t0);
    }
    return times;
  });
  report("search over 5000 plugins, per key", searchTimes, "ms");

  // Scrolling page by page through the list, each step drawn.
  const scrollTimes = await page.evaluate(async () => {
    const list = document.querySelector(".plugin-list");
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    const times = [];
    for (let top = 0; top < list.scrollHeight; top += list.clientHeight * 3) {
      const t0 = performance.now();
      list.scrollTop = top;
      list.dispatchEvent(new Event("scroll"));
      await frame();
      times.push(performance.now() - t0);
    }
    return times;
  });
  report("scroll through 5000 plugins, per step", scrollTimes, "ms");
  await page.close();
} finally {
  await host.stop();
}
