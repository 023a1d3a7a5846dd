// The session players window: the players, style and chords the user picks
// go out as "addSessionPlayers"; chords taken from a track, the listening to
// a recording and the program's answers are drawn.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function sends(page, act, id, test = () => true) {
  const since = host.mark();
  await act();
  return host.waitFor(id, test, since);
}

async function flush(page) {
  const since = host.mark();
  await page.evaluate(() => Hub.send("getSettings", { marker: true }));
  await host.waitFor("getSettings", (p) => p.marker === true, since);
}

const best = {
  drums: { file: "/plugins/Big Kit.vst3", id: "bigkit", name: "Big <Kit>" },
  bass: null,
  keys: { file: "/plugins/Keys.clap", id: "keys.1", name: "Soft Keys" },
};

async function openWindow(page) {
  await page.click("#menubar [data-menu='track']");
  assert.deepEqual(await sends(page, () => page.click(".menu [data-command='sessionPlayers']"), "sessionSetup"), {});
  host.emit("sessionSetup", { best });
  await page.waitForFunction(() => document.querySelector(".session-players select[name=drumsInstrument] option")?.textContent === "Big <Kit>");
}

test("chords from an instrument track, the players and style chosen, and the program's answers", async () => {
  const page = await host.open();
  await openWindow(page);
  const box = ".dialog.session-players";
  assert.deepEqual(await page.locator(`${box} select[name=bassInstrument] option`).allTextContents(), ["Marnox (built in)", "No instrument"]);
  assert.deepEqual(await page.locator(`${box} select[name=fromTrack] option`).allTextContents(), ["Type the chords", "1 Piano", "2 Vocal (recording)"]);

  assert.deepEqual(await sends(page, () => page.selectOption(`${box} select[name=fromTrack]`, "1"), "sessionDetect"), { trackId: 1, tempo: 0 });
  host.emit("sessionChords", { trackId: 2, chords: "E | E", startBar: 9, bars: 2 });   // another track's: ignored
  host.emit("sessionChords", { trackId: 1, chords: "C | Am | F | G", startBar: 5, bars: 4 });
  await page.waitForFunction(() => document.querySelector(".session-players textarea[name=chords]").value === "C | Am | F | G");
  assert.equal(await page.inputValue(`${box} input[name=startBar]`), "5");

  await page.uncheck(`${box} input[name=keys]`);
  await page.selectOption(`${box} select[name=style]`, "funk");
  await page.locator(`${box} input[name=intensity]`).fill("80");
  await page.fill(`${box} input[name=times]`, "200");
  await page.selectOption(`${box} select[name=bassInstrument]`, "none");
  const request = await sends(page, () => page.click(`${box} [data-action='add']`), "addSessionPlayers");
  assert.deepEqual(request, {
    style: "funk", intensity: 0.8, chords: "C | Am | F | G", startBar: 5, times: 64,
    players: ["drums", "bass"],
    instruments: { drums: { file: "/plugins/Big Kit.vst3", id: "bigkit" }, bass: "none" },
  });
  assert.equal(await page.locator(`${box} [data-action='add']`).isDisabled(), true, "one request at a time");

  // A refusal keeps the window with the sentence; success closes it with a notice.
  host.emit("sessionPlayers", { ok: false, error: "Not while recording.", trackIds: [], notes: [] });
  await page.waitForFunction(() => document.querySelector(".session-message.error")?.textContent === "Not while recording.");
  host.emit("sessionPlayers", { ok: true, error: "", trackIds: [7], notes: [] });   // not waiting: ignored
  await flush(page);
  assert.equal(await page.locator(box).count(), 1);
  await sends(page, () => page.click(`${box} [data-action='add']`), "addSessionPlayers");
  host.emit("sessionPlayers", { ok: true, error: "", trackIds: [7, 8], notes: ["Drums play <Big Kit>."] });
  await page.locator(box).waitFor({ state: "detached" });
  assert.equal(await page.locator(".toast").last().textContent(), "Added 2 session player tracks.\nDrums play <Big Kit>.");

  // What can't be sent isn't: no player, no chords.
  await openWindow(page);
  const since = host.mark();
  for (const role of ["drums", "bass", "keys"]) await page.uncheck(`${box} input[name=${role}]`);
  await page.fill(`${box} textarea[name=chords]`, "C | G");
  await page.click(`${box} [data-action='add']`);
  assert.equal(await page.textContent(`${box} .session-message`), "Choose at least one player.");
  await page.check(`${box} input[name=keys]`);
  await page.fill(`${box} textarea[name=chords]`, "  ");
  await page.click(`${box} [data-action='add']`);
  assert.match(await page.textContent(`${box} .session-message`), /^Type the chords/);
  await flush(page);
  assert.deepEqual(host.of("addSessionPlayers", since), []);
  await page.click(`${box} [data-action='cancel']`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("listening to a recording: progress, its tempo lined up, a failure, and cancelling", async () => {
  const page = await host.open();
  await openWindow(page);
  const box = ".dialog.session-players";
  await page.fill(`${box} input[name=tempoHint]`, "98");
  await page.press(`${box} input[name=tempoHint]`, "Tab");
  assert.deepEqual(await sends(page, () => page.selectOption(`${box} select[name=fromTrack]`, "2"), "sessionDetect"), { trackId: 2, tempo: 98 });
  host.emit("sessionChords", { trackId: 2, audio: true, listening: true, progress: 0.4, songTempo: 120 });
  await page.waitForFunction(() => !document.querySelector(".session-listening").hidden
    && document.querySelector(".session-listening progress").value === 0.4);
  assert.equal(await page.locator(`${box} [data-action='add']`).isDisabled(), true, "not while listening");

  host.emit("sessionChords", {
    trackId: 2, audio: true, listening: false, progress: 1, songTempo: 120, error: "", chords: "Dm | G",
    bars: 2, tempo: 97.5, follows: false, steadiness: 0.9, startBar: 3,
  });
  await page.waitForFunction(() => document.querySelector(".session-players textarea[name=chords]").value === "Dm | G");
  assert.equal(await page.locator(`${box} .session-listening`).isHidden(), true);
  assert.match(await page.textContent(`${box} .session-align`), /97\.50 BPM/);
  let request = await sends(page, () => page.click(`${box} [data-action='add']`), "addSessionPlayers");
  assert.equal(request.alignTrack, 2);
  assert.equal(request.startBar, 3);
  host.emit("sessionPlayers", { ok: false, error: "Choose at least one player.", trackIds: [], notes: [] });
  await page.waitForFunction(() => document.querySelector(".session-message.error"));
  await page.uncheck(`${box} input[name=align]`);
  request = await sends(page, () => page.click(`${box} [data-action='add']`), "addSessionPlayers");
  assert.equal("alignTrack" in request, false, "left at the song's tempo");
  host.emit("sessionPlayers", { ok: true, error: "", trackIds: [9], notes: [] });
  await page.locator(box).waitFor({ state: "detached" });

  // A recording that can't be listened to.
  await openWindow(page);
  await sends(page, () => page.selectOption(`${box} select[name=fromTrack]`, "2"), "sessionDetect");
  host.emit("sessionChords", { trackId: 2, audio: true, listening: false, progress: 0, songTempo: 120, error: "That track has no recording to listen to.", chords: "", bars: 0, tempo: 0, follows: false, steadiness: 0, startBar: 1 });
  await page.waitForFunction(() => document.querySelector(".session-message.error")?.textContent === "That track has no recording to listen to.");

  // Closing while listening stops the listening.
  await page.selectOption(`${box} select[name=fromTrack]`, "0");
  assert.deepEqual(await sends(page, () => page.selectOption(`${box} select[name=fromTrack]`, "2"), "sessionDetect"), { trackId: 2, tempo: 0 });
  host.emit("sessionChords", { trackId: 2, audio: true, listening: true, progress: 0.1, songTempo: 120 });
  await page.waitForFunction(() => !document.querySelector(".session-listening").hidden);
  assert.deepEqual(await sends(page, () => page.click(`${box} [data-action='cancel']`), "sessionCancelDetect"), {});
  await page.locator(box).waitFor({ state: "detached" });
  assert.deepEqual(page.errors, []);
  await page.close();
});
