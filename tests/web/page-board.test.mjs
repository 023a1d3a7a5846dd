// The Vodivu Divod: the board studio's two pages drawn from "board", each
// control and reset sent as the page's "board" event, the meters only while
// a page shows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, mixTracks, boardState, idleStatus } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openBoard(board = boardState([1, 2])) {
  const page = await host.open({ tracks: mixTracks() });
  const since = host.mark();
  await page.selectOption("#studio-select", "board");
  await host.waitFor("board", (p) => p.action === "shown" && p.shown === true, since);
  host.emit("board", board);
  await page.waitForSelector(".board-strip[data-strip='1']");
  return { page, since };
}

const control = (strip, id) => `.board-strip[data-strip='${strip}'] [data-control='${id}']`;

async function dragBy(page, selector, dy) {
  const box = await page.locator(selector).boundingBox();
  const x = box.x + box.width / 2, y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= 4; ++i) await page.mouse.move(x, y + dy * i / 4);
  await page.mouse.up();
}

test("the board is a studio of its own, telling which of its pages shows", async () => {
  const { page, since } = await openBoard();
  assert.deepEqual(await host.waitFor("studioShown", (p) => p.id === "board", since), { id: "board", studio: "Vodivu Divod" });
  assert.deepEqual(await page.$$eval(".board-strip", (s) => s.map((n) => [n.dataset.strip, n.querySelector(".board-strip-name").textContent])),
    [["1", "Piano"], ["2", "Vocal"], ["master", "Master"]]);
  assert.deepEqual(await page.$$eval(".board-strip[data-strip='1'] .board-section-name", (s) => s.map((n) => n.textContent)),
    ["Preamp", "Filter", "EQ", "Dynamics", "Dynamic EQ", "Sends", "Fader"]);
  assert.equal(await page.textContent(`${control(1, "hfFreq")} .board-value`), "8.00 kHz");
  assert.equal(await page.textContent(`${control(1, "ratio")} .board-value`), "3.0:1");
  assert.equal(await page.getAttribute(`${control(1, "eqOn")} button`, "aria-pressed"), "true");
  assert.equal(await page.inputValue(`${control("master", "echoNote")} select`), "6");
  // The key choice lists the other strips by name, as text.
  assert.deepEqual(await page.$$eval(`${control(1, "deqKey")} option`, (o) => o.map((n) => [n.value, n.textContent])), [["0", "None"], ["2", "Vocal"]]);

  let mark = host.mark();
  await page.click(".board-tab[data-page='mastering']");
  assert.deepEqual(await host.waitFor("board", (p) => p.action === "shown", mark), { action: "shown", shown: false });
  assert.deepEqual(await host.waitFor("board", (p) => p.action === "masteringShown", mark), { action: "masteringShown", shown: true });
  await page.waitForSelector(".mastering-page [data-control='lowCut']");
  mark = host.mark();
  await page.selectOption("#studio-select", "studio");
  assert.deepEqual(await host.waitFor("board", (p) => p.action === "masteringShown", mark), { action: "masteringShown", shown: false });
  assert.equal(await page.isVisible("#studio-board"), false);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("each control sends its value with its strip and row", async () => {
  const { page } = await openBoard();
  // The control's events up to the one with the value it shows at the end.
  const sets = async (run, last = () => true) => {
    const mark = host.mark();
    await run();
    const final = await last();
    await host.waitFor("board", (p) => p.action === "set" && (final === true || Math.abs(p.value - final) < 0.01), mark);
    return host.of("board", mark).filter((p) => p.action === "set");
  };
  const shown = (selector) => async () => Number(await page.getAttribute(selector, "data-value"));

  // A knob: values within the row's range, each as the knob shows it.
  let sent = await sets(() => dragBy(page, `${control(1, "trim")} .knob`, -30), shown(`${control(1, "trim")} .knob`));
  const trim = sent.at(-1);
  assert.deepEqual({ ...trim, value: 0 }, { action: "set", strip: 1, id: "trim", value: 0 });
  assert.ok(trim.value > 0 && trim.value <= 20, String(trim.value));
  assert.equal(Number(await page.getAttribute(`${control(1, "trim")} .knob`, "data-value")), trim.value);
  assert.equal(await page.textContent(`${control(1, "trim")} .board-value`), "+" + trim.value.toFixed(1) + " dB");
  // A double click goes back to the row's default.
  sent = await sets(() => page.dblclick(`${control(1, "hpf")} .knob`));
  assert.deepEqual(sent.at(-1), { action: "set", strip: 1, id: "hpf", value: 20 });

  const cases = [
    ["a toggle", () => page.click(`${control(2, "phase")} button`), { action: "set", strip: 2, id: "phase", value: 1 }],
    ["a toggle that was on", () => page.click(`${control(2, "eqOn")} button`), { action: "set", strip: 2, id: "eqOn", value: 0 }],
    ["a choice", () => page.selectOption(`${control("master", "busRatio")} select`, "2"), { action: "set", strip: "master", id: "busRatio", value: 2 }],
    ["a key track", () => page.selectOption(`${control(2, "deqKey")} select`, "1"), { action: "set", strip: 2, id: "deqKey", value: 1 }],
    ["the mastering switch", async () => { await page.click(".board-tab[data-page='mastering']"); await page.click(".mastering-page [data-control='on'] button"); },
      { action: "set", strip: "mastering", id: "on", value: 1 }],
    ["the mastering mode", () => page.selectOption(".mastering-page [data-control='mode'] select", "2"), { action: "set", strip: "mastering", id: "mode", value: 2 }],
  ];
  for (const [what, run, expected] of cases) assert.deepEqual((await sets(run)).at(-1), expected, what);

  // Faders go through the fader law.
  await page.click(".board-tab[data-page='board']");
  await page.waitForSelector(control(1, "volume"));
  for (const strip of [1, "master"]) {
    const id = strip === 1 ? "volume" : "masterVolume";
    await page.locator(control(strip, id)).scrollIntoViewIfNeeded();
    let db = 0;
    sent = await sets(() => dragBy(page, `${control(strip, id)} .mix-fader-thumb`, 25), async () => {
      const position = Number(await page.getAttribute(`${control(strip, id)} .mix-fader`, "data-position"));
      db = await page.evaluate((p) => Hub.faderPositionToDb(p), position);
      return db;
    });
    const last = sent.at(-1);
    assert.equal(last.strip, strip);
    assert.equal(last.id, id);
    assert.ok(last.value < 0 && Math.abs(last.value - db) < 0.01, `${last.value} vs ${db}`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("resets and the board's own actions", async () => {
  const { page } = await openBoard();
  const actions = [
    [() => page.click(".board-strip[data-strip='2'] .board-reset"), { action: "reset", strip: 2 }],
    [() => page.click(".board-strip[data-strip='master'] .board-reset"), { action: "reset", strip: "master" }],
    [() => page.click(".board-reset-all"), { action: "resetAll" }],
    [() => page.click(".board-copy"), { action: "copyConsole" }],
    [() => page.click(".board-mixing"), { action: "mixing", on: true }],
    [() => page.click(".board-tab[data-page='mastering']").then(() => page.click(".mastering-page .board-reset")), { action: "reset", strip: "mastering" }],
    [() => page.click(".board-meters-reset"), { action: "masteringReset" }],
    [() => page.click(".board-master-file"), { action: "masterFile" }],
  ];
  for (const [run, expected] of actions) {
    const mark = host.mark();
    await run();
    assert.deepEqual(await host.waitFor("board", (p) => p.action === expected.action, mark), expected);
  }
  // Mixing on the board: the switch says so and turns it off again.
  host.emit("board", boardState([1, 2], { mixing: true }));
  await page.waitForFunction(() => document.querySelector(".board-mixing").getAttribute("aria-pressed") === "true");
  const mark = host.mark();
  await page.click(".board-mixing");
  assert.deepEqual(await host.waitFor("board", (p) => p.action === "mixing", mark), { action: "mixing", on: false });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("new values move the drawn controls; meters show only while their page does", async () => {
  const { page } = await openBoard();
  const knob = await page.$(`${control(1, "drive")} .knob`);
  const board = boardState([1, 2]);
  board.strips[0].values.drive = 75;
  board.master.plateDecay = 10;
  host.emit("board", board);
  await page.waitForFunction(() => document.querySelector(".board-strip[data-strip='1'] [data-control='drive'] .board-value").textContent === "75 %");
  assert.equal(await knob.evaluate((n) => n.isConnected), true, "the same knob, moved");
  assert.equal(await page.textContent(`${control("master", "plateDecay")} .board-value`), "10 %");

  const meters = (l) => ({ board: { strips: { "1": [0.1, 0.1, l, l / 2, 4, 0], "2": [0, 0, 0, 0, 0, 0] }, master: [0.2, 0.2, 0.5, 0.5, 0, 0] } });
  host.emit("status", idleStatus({}, meters(0.8)));
  await page.waitForFunction(() => Number(document.querySelector("canvas.board-meter[data-strip='1']").dataset.left) === 0.8);
  const read = (s) => page.$eval(`canvas.board-meter[data-strip='${s}']`, (c) => [Number(c.dataset.left), Number(c.dataset.right), Number(c.dataset.reduction)]);
  assert.deepEqual(await read(1), [0.8, 0.4, 4]);
  assert.deepEqual(await read("master"), [0.5, 0.5, 0]);

  await page.click(".board-tab[data-page='mastering']");
  host.emit("status", idleStatus({}, { mastering: { momentary: -9.96, shortTerm: -11, integrated: -14.2, truePeak: -0.5, limiter: 1.5, bands: [2, 1, 0.5], active: true } }));
  await page.waitForFunction(() => document.querySelector(".mastering-meter[data-meter='integrated'] .meter-value")?.textContent === "-14.2 LUFS");
  assert.deepEqual(await page.$$eval(".mastering-meter .meter-value", (v) => v.map((n) => n.textContent)),
    ["-10.0 LUFS", "-11.0 LUFS", "-14.2 LUFS", "-0.5 dBTP", "1.5 dB", "2.0 dB", "1.0 dB", "0.5 dB"]);

  // Behind another studio, no meter moves.
  await page.click(".board-tab[data-page='board']");
  host.emit("status", idleStatus({}, meters(0.3)));
  await page.waitForFunction(() => Number(document.querySelector("canvas.board-meter[data-strip='1']").dataset.left) === 0.3);
  await page.selectOption("#studio-select", "studio");
  host.emit("status", idleStatus({}, meters(0.9)));
  await page.waitForFunction(() => Hub.state.status.board.strips["1"][2] === 0.9);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal((await read(1))[0], 0.3);
  assert.deepEqual(page.errors, []);
  await page.close();
});
