// The hub page's shell against a recording stand-in for the program: the
// handshake, studios, toasts, the busy cover, menus, the look and the keys.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, defaultSettings, untitledSong, twoTracks } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

// A page event sent after everything the page sent before it, so what has
// not arrived by then was never sent.
async function flush(page) {
  const since = host.mark();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
  await page.evaluate(() => Hub.send("getSettings", { marker: true }));
  await host.waitFor("getSettings", (p) => p.marker === true, since);
}

test("the handshake: uiReady, the first state drawn, uiShown only after the first settings, again after a reload", async () => {
  const since = host.mark();
  const page = await host.open({ settings: null });
  await page.waitForSelector("#track-list .track[data-id='2']");
  await flush(page);
  assert.equal(host.of("uiShown", since).length, 0, "uiShown before any settings");
  const events = host.events.slice(since).map((e) => e.id);
  assert.equal(events[0], "uiReady");

  host.emit("settings", defaultSettings());
  await host.waitFor("uiShown", () => true, since);
  host.emit("settings", defaultSettings({ keymap: "cubase" }));
  await flush(page);
  assert.equal(host.of("uiShown", since).length, 1, "one uiShown per page load");

  const reload = host.mark();
  await page.reload();
  await host.waitFor("uiReady", () => true, reload);
  host.emit("settings", defaultSettings());
  await host.waitFor("uiShown", () => true, reload);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the studio in front is told to the program, and a studio of a later script can join the selector", async () => {
  const since = host.mark();
  const page = await host.open();
  assert.deepEqual(await host.waitFor("studioShown", () => true, since), { id: "studio", studio: "Studio" });
  await page.evaluate(() => {
    const view = Hub.el("section", { id: "studio-test", class: "studio" });
    document.getElementById("hub-main").append(view);
    Hub.studios.add({ id: "web", name: "Web Browser", element: view });
  });
  const switched = host.mark();
  await page.selectOption("#studio-select", "web");
  assert.deepEqual(await host.waitFor("studioShown", () => true, switched), { id: "web", studio: "Web Browser" });
  assert.equal(await page.isHidden("#studio-studio"), true);
  await page.evaluate(() => Hub.run("studio.studio"));
  assert.deepEqual(await host.waitFor("studioShown", (p) => p.id === "studio", switched), { id: "studio", studio: "Studio" });
  assert.equal(await page.isVisible("#studio-studio"), true);
  await page.close();
});

test("a notice of the tracks shows as a toast, as text", async () => {
  const page = await host.open();
  const notice = "Couldn't load <b>Big Synth</b> & friends.";
  host.emit("tracks", twoTracks({ notice }));
  const toast = await page.waitForSelector("#toasts .toast");
  assert.equal(await toast.textContent(), notice);
  assert.equal(await page.locator("#toasts b").count(), 0);
  host.emit("tracks", twoTracks({ notice: "" }));
  await page.waitForFunction(() => Hub.state.tracks.notice === "");
  assert.ok(await page.locator("#toasts .toast").count() <= 1, "an empty notice adds no toast");
  await page.close();
});

test("the busy cover and the undo and redo names follow the song", async () => {
  const page = await host.open();
  host.emit("song", untitledSong({ busy: "Opening Demo..." }));
  await page.waitForSelector("#busy-cover:not([hidden])");
  assert.equal(await page.textContent("#busy-text"), "Opening Demo...");
  const covered = host.mark();
  await page.keyboard.press("Space");
  await flush(page);
  assert.equal(host.of("transport", covered).length, 0, "keys wait while the song loads");
  host.emit("song", untitledSong({ undo: "Add Track", redo: "" }));
  await page.waitForSelector("#busy-cover[hidden]", { state: "attached" });

  await page.click("#menubar [data-menu='edit']");
  const undo = page.locator(".menu [data-command='undo']");
  const redo = page.locator(".menu [data-command='redo']");
  assert.equal(await undo.locator(".menu-label").textContent(), "Undo Add Track");
  assert.equal(await redo.isDisabled(), true);
  const since = host.mark();
  await undo.click();
  await host.waitFor("undo", () => true, since);
  await page.close();
});

test("the look comes from the settings", async () => {
  const page = await host.open();
  const look = () => page.evaluate(() => {
    const style = getComputedStyle(document.documentElement);
    return {
      accent: style.getPropertyValue("--accent").trim(),
      work: getComputedStyle(document.getElementById("studio-lanes")).backgroundColor,
      ink: getComputedStyle(document.body).color,
    };
  });
  const dark = await look();
  assert.equal(dark.accent, "#25984d");
  host.emit("settings", defaultSettings({ appearance: { luminance: 100, contrast: 80, accent: "blue" } }));
  await page.waitForFunction(() => document.documentElement.dataset.accent === "blue");
  const bright = await look();
  assert.equal(bright.accent, "#2f7fd6");
  const level = (rgb) => Number(/\d+/.exec(rgb)[0]);
  assert.ok(level(bright.work) > level(dark.work) + 100, `${bright.work} vs ${dark.work}`);
  assert.ok(level(bright.ink) > level(dark.ink), `${bright.ink} vs ${dark.ink}`);
  host.emit("settings", defaultSettings({ appearance: { luminance: 0, contrast: 50, accent: "<script>" } }));
  await page.waitForFunction(() => document.documentElement.dataset.accent === "green");
  await page.close();
});

test("the command list goes to the program sorted, and commands run from keys, menus, runCommand and aiRun", async () => {
  const since = host.mark();
  const page = await host.open();
  const { names } = await host.waitFor("aiCommandList", () => true, since);
  assert.deepEqual(names, [...names].sort());
  for (const name of ["newSong", "openSong", "saveSong", "undo", "redo", "play", "stop", "record", "addTrack", "zoomIn", "zoomOut"]) {
    assert.ok(names.includes(name), name);
  }

  const cases = [
    ["Space", "transport", { action: "toggle" }],
    ["Control+z", "undo", {}],
    ["Control+Shift+Z", "redo", {}],
    ["Control+s", "saveSong", {}],
    ["Home", "transport", { action: "start" }],
  ];
  for (const [keys, id, payload] of cases) {
    const mark = host.mark();
    await page.keyboard.press(keys);
    assert.deepEqual(await host.waitFor(id, () => true, mark), payload, keys);
  }

  // Keys typed into a field stay there.
  await page.evaluate(() => Hub.songSetup.open());
  await page.focus(".song-setup .setup-row.input input[type=text]");
  const typing = host.mark();
  await page.keyboard.press("Space");
  await flush(page);
  assert.equal(host.of("transport", typing).length, 0);
  await page.keyboard.press("Escape");

  const ran = host.mark();
  host.emit("runCommand", { command: "stop" });
  assert.deepEqual(await host.waitFor("transport", () => true, ran), { action: "stop" });
  host.emit("aiRun", { command: "record" });
  assert.deepEqual(await host.waitFor("transport", (p) => p.action === "record", ran), { action: "record" });
  host.emit("runCommand", { command: "noSuchCommand" });
  await flush(page);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("every keymap name uses the default table until it has its own", async () => {
  const page = await host.open();
  for (const keymap of ["duskStage", "cubase", "logic", "proTools", "ableton", "cakewalk", "flStudio", "unknown"]) {
    host.emit("settings", defaultSettings({ keymap }));
    await page.waitForFunction((k) => Hub.state.settings.keymap === k, keymap);
    const mark = host.mark();
    await page.keyboard.press("Control+z");
    await host.waitFor("undo", () => true, mark);
  }
  await page.close();
});
