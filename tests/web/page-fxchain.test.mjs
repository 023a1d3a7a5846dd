// The FX chain in the bottom dock: a channel's inserts as cards, and where
// their native screens go told to the program once a frame at most, hidden
// while a menu or a dialog lies over the panel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, mixTracks } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openChain(tracks = mixTracks()) {
  const page = await host.open({ tracks });
  const since = host.mark();
  await page.evaluate(() => Hub.run("toggleFxChain"));
  await page.waitForSelector(".fxchain-panel .fx-card");
  return { page, since };
}

const frames = (page, n = 2) => page.evaluate((count) => new Promise((resolve) => {
  let left = count;
  const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step));
  requestAnimationFrame(step);
}), n);

test("the selected channel's inserts become cards drawn by how their screens can show", async () => {
  const { page, since } = await openChain();
  assert.deepEqual(await host.waitFor("fxChainShown", () => true, since), { channel: 1 });
  assert.deepEqual(await host.waitFor("fxChainInfo", () => true, since), { channel: 1 });
  assert.deepEqual(await page.$$eval(".fx-card.insert", (c) => c.map((n) => [n.dataset.slot, n.querySelector(".fx-card-name").textContent, n.dataset.kind])),
    [["11", "Squeeze", "wait"], ["12", "Shine", "wait"], ["13", "Tilt", "wait"]]);

  // Shown afresh, a screen open in its own window is asked onto its card.
  const told = host.mark();
  host.emit("fxChain", { channel: 1, frozen: false, items: [
    { slot: 11, kind: "lent", width: 400, height: 600 }, { slot: 12, kind: "window", width: 300, height: 200 }, { slot: 13, kind: "page", width: 0, height: 0 }] });
  await page.waitForSelector(".fx-card[data-slot='11'][data-kind='lent']");
  assert.deepEqual(await host.waitFor("fxChainHere", () => true, told), { channel: 1, slot: 12 });
  const screen = await page.locator(".fx-card[data-slot='11'] .fx-card-screen").boundingBox();
  const row = await page.locator(".fx-row").boundingBox();
  const place = await host.waitFor("fxChainPlace", (p) => Array.isArray(p.cards) && p.cards.length === 1
    && Math.abs(p.cards[0].x - screen.x) <= 1 && Math.abs(p.cards[0].y - screen.y) <= 1, told);
  const card = place.cards[0];
  assert.equal(place.channel, 1);
  assert.equal(card.slot, 11);
  assert.ok(card.scale > 0.1 && card.scale < 1, String(card.scale));
  assert.ok(Math.abs(card.height - 600 * card.scale) <= 1 && Math.abs(card.width - 400 * card.scale) <= 1, JSON.stringify(card));
  assert.ok(Math.abs(card.x - screen.x) <= 1 && Math.abs(card.y - screen.y) <= 1, JSON.stringify([card, screen]));
  assert.ok(card.y + card.height <= row.y + row.height + 1, "the screen fits the row's height");
  assert.deepEqual(place.clip, { x: Math.round(row.x), y: Math.round(row.y), width: Math.round(row.width), height: Math.round(row.height) });

  // The other kinds: a button brings a windowed screen here; a page screen opens its window.
  let mark = host.mark();
  await page.click(".fx-card[data-slot='12'] .fx-here");
  assert.deepEqual(await host.waitFor("fxChainHere", () => true, mark), { channel: 1, slot: 12 });
  mark = host.mark();
  await page.click(".fx-card[data-slot='13'] .fx-page-open");
  assert.deepEqual(await host.waitFor("openPluginScreen", () => true, mark), { channel: 1, slot: 13 });
  mark = host.mark();
  await page.click(".fx-card[data-slot='12'] .insert-power");
  assert.deepEqual(await host.waitFor("bypassInsert", () => true, mark), { trackId: 1, insertId: 12, bypass: false });

  // Another channel picked: told, asked, and a later answer for the old one is ignored.
  mark = host.mark();
  await page.selectOption(".fx-channel", "0");
  assert.deepEqual(await host.waitFor("fxChainShown", () => true, mark), { channel: 0 });
  assert.deepEqual(await host.waitFor("fxChainInfo", () => true, mark), { channel: 0 });
  host.emit("fxChain", { channel: 1, frozen: true, items: [] });
  host.emit("fxChain", { channel: 0, frozen: false, items: [{ slot: 41, kind: "outside", width: 0, height: 0 }] });
  await page.waitForSelector(".fx-card[data-slot='41'][data-kind='outside']");
  assert.equal(await page.locator(".fxchain-panel .empty").count(), 0);

  // A frozen track says so.
  await page.selectOption(".fx-channel", "2");
  host.emit("fxChain", { channel: 2, frozen: true, items: [] });
  await page.waitForFunction(() => /is frozen/.test(document.querySelector(".fxchain-panel .empty")?.textContent || ""));

  // Closed: every screen goes back.
  mark = host.mark();
  await page.click(".fx-close");
  assert.deepEqual(await host.waitFor("fxChainShown", () => true, mark), { channel: -1 });
  assert.deepEqual(await host.waitFor("fxChainPlace", (p) => p.channel === -1, mark), { channel: -1, cards: [] });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("MIDI FX come first, with their controls drawn by the page", async () => {
  const tracks = mixTracks();
  tracks.tracks[0].midiFx = [{ id: 5, type: "arp", name: "<b>Arp</b>", on: true, params: { rate: 2, octaves: 1 } }];
  const page = await host.open({ tracks });
  host.emit("midiFxTypes", { maxDevices: 8, types: [{ id: "arp", name: "Arpeggiator", description: "", magenta: false, params: [
    { id: "rate", name: "Rate", min: 0, max: 4, value: 2, unit: "", choices: ["1/4", "1/8", "1/16", "1/32", "1/64"] },
    { id: "octaves", name: "Octaves", min: 1, max: 4, value: 1, unit: "" }] }] });
  await page.evaluate(() => Hub.run("toggleFxChain"));
  await page.waitForSelector(".fx-card.midi select");
  assert.deepEqual(await page.$$eval(".fx-row > .fx-card", (c) => c.map((n) => n.querySelector(".fx-card-name").textContent)), ["<b>Arp</b>", "Squeeze", "Shine", "Tilt"]);
  assert.equal(await page.inputValue(".fx-card.midi select"), "2");
  let mark = host.mark();
  await page.selectOption(".fx-card.midi select", "3");
  assert.deepEqual(await host.waitFor("midiFxParam", () => true, mark), { trackId: 1, fxId: 5, index: 0, value: 3 });
  mark = host.mark();
  await page.locator(".fx-card.midi input[type='range']").fill("3");
  assert.deepEqual(await host.waitFor("midiFxParam", () => true, mark), { trackId: 1, fxId: 5, index: 1, value: 3 });
  mark = host.mark();
  await page.click(".fx-card.midi .insert-power");
  assert.deepEqual(await host.waitFor("midiFxOn", () => true, mark), { trackId: 1, fxId: 5, on: false });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a console strip shows its channel's chain", async () => {
  const page = await host.open({ tracks: mixTracks() });
  await page.evaluate(() => Hub.run("toggleConsole"));
  await page.waitForSelector(".console-strip[data-id='3']");
  const mark = host.mark();
  await page.click(".console-strip[data-id='3'] .strip-name", { button: "right" });
  await page.click(".menu-item:has-text('Show FX Chain')");
  assert.deepEqual(await host.waitFor("fxChainShown", () => true, mark), { channel: 3 });
  await page.waitForSelector(".fx-card[data-slot='31']");
  assert.equal(await page.isVisible(".console-panel"), false, "one panel in the bottom dock");
  assert.equal(await page.inputValue(".fx-channel"), "3");
  await page.close();
});

test("placements go out once a frame at most, however often things move", async () => {
  const { page, since } = await openChain();
  await host.waitFor("fxChainInfo", () => true, since);
  host.emit("fxChain", { channel: 1, frozen: false, items: [
    { slot: 11, kind: "lent", width: 1200, height: 200 }, { slot: 12, kind: "lent", width: 1200, height: 200 }, { slot: 13, kind: "lent", width: 1200, height: 200 }] });
  await host.waitFor("fxChainPlace", (p) => Array.isArray(p.cards) && p.cards.length === 3, since);
  const mark = host.mark();
  // Ten frames, each scrolling the row five times and telling the page each time.
  const counted = await page.evaluate(() => new Promise((resolve) => {
    const row = document.querySelector(".fx-row");
    let frame = 0;
    const step = () => {
      if (frame === 10) { resolve(frame); return; }
      for (let i = 1; i <= 5; ++i) {
        row.scrollLeft = frame * 50 + i * 7;
        row.dispatchEvent(new Event("scroll"));
        document.dispatchEvent(new PointerEvent("pointerup"));
      }
      ++frame;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }));
  const lastLeft = await page.evaluate(() => document.querySelector(".fx-card[data-slot='11'] .fx-card-screen").getBoundingClientRect().left);
  await host.waitFor("fxChainPlace", (p) => p.cards && Math.abs(p.cards[0].x - Math.round(lastLeft)) <= 1, mark);
  const sent = host.of("fxChainPlace", mark);
  assert.ok(sent.length >= 2 && sent.length <= counted + 1, `${sent.length} placements in ${counted} frames`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("while a menu or a dialog lies over the page the screens are hidden, then placed again", async () => {
  const { page, since } = await openChain();
  await host.waitFor("fxChainInfo", () => true, since);
  host.emit("fxChain", { channel: 1, frozen: false, items: [{ slot: 11, kind: "lent", width: 300, height: 150 }] });
  await host.waitFor("fxChainPlace", (p) => p.cards && p.cards.length === 1, since);

  const covers = [
    ["a menu", async () => page.click("#menubar [data-menu='view']"), async () => page.keyboard.press("Escape")],
    ["a dialog", async () => page.evaluate(() => { window.box = Hub.dialog({ title: "Ask", buttons: [{ label: "OK" }] }); }),
      async () => page.evaluate(() => window.box.close())],
    ["a menu of an insert", async () => page.click(".fx-card[data-slot='11'] .fx-card-name", { button: "right" }).then(() => page.evaluate(() => Hub.showMenu([{ label: "X" }], 10, 10))),
      async () => page.mouse.click(600, 300)],
  ];
  for (const [what, cover, uncover] of covers) {
    let mark = host.mark();
    await cover();
    assert.deepEqual(await host.waitFor("fxChainPlace", () => true, mark), { hidden: true }, what);
    mark = host.mark();
    await uncover();
    const back = await host.waitFor("fxChainPlace", () => true, mark);
    assert.equal(back.channel, 1, what);
    assert.deepEqual(back.cards.map((c) => c.slot), [11], what);
  }

  // A window of the page dragged over the panel hides them; closed, they come back.
  host.emit("pluginScreen", { channel: 3, slot: 31, title: "Reverb - Nimbrel 5", kind: "generic" });
  await page.waitForSelector(".plugin-controls .plugin-screen-bar");
  let mark = host.mark();
  const bar = await page.locator(".plugin-controls .plugin-screen-bar").boundingBox();
  const panel = await page.locator(".fxchain-panel").boundingBox();
  await page.mouse.move(bar.x + 100, bar.y + bar.height / 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + 100, panel.y + 40, { steps: 5 });
  await page.mouse.up();
  assert.deepEqual(await host.waitFor("fxChainPlace", () => true, mark), { hidden: true });
  mark = host.mark();
  await page.click(".plugin-controls .plugin-screen-close");
  assert.deepEqual((await host.waitFor("fxChainPlace", () => true, mark)).cards.map((c) => c.slot), [11]);

  // Another studio in front hides them too.
  if (await page.evaluate(() => Hub.studios.list().length > 1)) {
    const mark = host.mark();
    await page.evaluate(() => Hub.studios.show(Hub.studios.list().find((s) => s.id !== "studio").id));
    assert.deepEqual(await host.waitFor("fxChainPlace", () => true, mark), { hidden: true });
    await page.evaluate(() => Hub.studios.show("studio"));
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});
