// The piano roll and quantize: each gesture on a MIDI clip's notes is one
// "setClipNotes" carrying the clip's whole note list; the note operators
// carry their page labels; Record Quantize goes out as "recordQuantize".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, twoTracks, channel, idleStatus } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

function midiClip(notes, overrides = {}) {
  return Object.assign({ id: 7, start: 4, length: 16, offset: 0, recording: false, notes }, overrides);
}

function withClip(clip, name = "Piano") {
  return twoTracks({
    tracks: [
      channel(1, 1, name, "instrument", { instrument: { name: "Marnox", bypass: false }, clips: [clip] }),
      channel(2, 2, "Vocal", "audio", { mono: true, sources: [] }),
    ],
  });
}

// The page sends its events in order: once this one has come, every event
// sent before it has too.
async function settle(page) {
  const since = host.mark();
  await page.evaluate(() => Hub.send("allNotesOff"));
  await host.waitFor("allNotesOff", () => true, since);
}

async function openRoll(tracks, status) {
  const page = await host.open({ tracks, status });
  host.emit("runCommand", { command: "openEditor" });
  await page.waitForFunction(() => Hub.editor && Hub.editor.isOpen());
  await page.evaluate(() => Hub.editor.redraw());
  return page;
}

const pointOf = (page, q, pitch) => page.evaluate(([a, b]) => Hub.editor.pointOf(a, b), [q, pitch]);
const boxOf = async (page, pitch) => page.evaluate((p) => {
  const i = Hub.editor.notes().findIndex((n) => n.p === p);
  return Hub.editor.noteBox(i);
}, pitch);

async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} is not ${b}`);

test("the note operators show their page labels and each one, and the note form, is one edit", async () => {
  const notes = [[60, 0, 1, 100], [64, 1, 1, 80], [67, 2, 0.5, 64, 0, { c: 50 }], [62, 3, 1, 90, 1]];
  const page = await openRoll(withClip(midiClip(notes)));

  await page.click("#menubar [data-menu='notes']");
  const labels = await page.$$eval("#menu-layer .menu-label", (n) => n.map((x) => x.textContent));
  for (const label of ["Always", "First pass", "Not first pass", "With previous note", "Without previous note",
    "With previous on its key", "Without previous on its key", "Note Operators…"]) {
    assert.ok(labels.includes(label), `the Notes menu lacks ${label}: ${labels.join(", ")}`);
  }
  assert.equal(await page.locator("#menu-layer .menu-item[data-command='noteCondition.first']").isDisabled(), true);
  await page.keyboard.press("Escape");

  // One note picked by a click, then its condition from the menu.
  const a = await boxOf(page, 60);
  await page.mouse.click(a.left + 6, (a.top + a.bottom) / 2);
  const since = host.mark();
  await page.click("#menubar [data-menu='notes']");
  await page.click("#menu-layer .menu-item[data-command='noteCondition.first']");
  const first = await host.waitFor("setClipNotes", () => true, since);
  assert.deepEqual(first, {
    trackId: 1, clipId: 7, label: "Note Condition",
    notes: [[60, 0, 1, 100, 0, { oc: "first" }], [64, 1, 1, 80], [67, 2, 0.5, 64, 0, { c: 50 }], [62, 3, 1, 90, 1]],
  });

  // The note form: every operator at once, for the chosen note only.
  const formSince = host.mark();
  await page.evaluate(() => Hub.run("noteOperators"));
  await page.waitForSelector("#dialogs .note-operators");
  assert.equal(await page.inputValue(".note-operators select[name='condition']"), "first");
  await page.fill(".note-operators input[name='chance']", "25");
  await page.fill(".note-operators input[name='repeatCount']", "4");
  await page.fill(".note-operators input[name='repeatCurve']", "-30");
  await page.selectOption(".note-operators select[name='cycle']", "4");
  for (const k of [2, 4]) await page.uncheck(`.note-operators input[name='pass${k}']`);
  await page.click(".note-operators button[data-action='Apply']");
  const form = await host.waitFor("setClipNotes", () => true, formSince);
  assert.equal(form.label, "Note Operators");
  assert.deepEqual(form.notes[0], [60, 0, 1, 100, 0, { c: 25, rn: 4, rc: -30, oc: "first", rl: 4, rm: 5 }]);
  assert.deepEqual(form.notes.slice(1), [[64, 1, 1, 80], [67, 2, 0.5, 64, 0, { c: 50 }], [62, 3, 1, 90, 1]]);

  // Mute and clearing, as commands by name.
  const muteSince = host.mark();
  host.emit("runCommand", { command: "noteMute" });
  const muted = await host.waitFor("setClipNotes", () => true, muteSince);
  assert.equal(muted.label, "Mute Notes");
  assert.deepEqual(muted.notes[0], [60, 0, 1, 100, 1, { c: 25, rn: 4, rc: -30, oc: "first", rl: 4, rm: 5 }]);
  host.emit("runCommand", { command: "noteOperatorsClear" });
  const cleared = await host.waitFor("setClipNotes", (p) => p.label === "Clear Note Operators", muteSince);
  assert.deepEqual(cleared.notes[0], [60, 0, 1, 100, 1]);
  await settle(page);
  assert.equal(host.of("setClipNotes", since).length, 4);

  // The operators the page writes back are what the program would read.
  const cases = [
    [{ rn: 1, rr: 0.5 }, { rr: 0.5 }],
    [{ rn: 4, rr: 0.5 }, { rn: 4 }],
    [{ rr: 0.005 }, null],
    [{ rr: 20 }, null],
    [{ rc: 30 }, null],
    [{ rl: 4, rm: 255 }, { rl: 4, rm: 15 }],
    [{ rl: 1, rm: 3 }, null],
    [{ oc: "First" }, null],
    [{ c: 150 }, null],
    [{ c: 49.5 }, { c: 50 }],
    [{ c: 50.5 }, { c: 50 }],
    [{ vs: 10, rn: 3, rc: 20, rv: -40, oc: "noPrevKey" }, { vs: 10, rn: 3, rc: 20, rv: -40, oc: "noPrevKey" }],
  ];
  const written = await page.evaluate((list) => list.map(([o]) => Hub.editor.writeOperators(Hub.editor.readOperators(o))), cases);
  cases.forEach(([input, expected], i) => assert.deepEqual(written[i], expected, JSON.stringify(input)));
  const arrays = await page.evaluate(() => [[60, 1.5, 0.5, 100], [60, 0, 1, 0], [60, 0, 1, 200, 1], [60, 0, 1, 100, 0, { c: 50 }], [60, 0, 1]]
    .map((a) => { const n = Hub.editor.noteFromVar(a); return n ? Hub.editor.noteToVar(n) : null; }));
  assert.deepEqual(arrays, [[60, 1.5, 0.5, 100], [60, 0, 1, 1], [60, 0, 1, 127, 1], [60, 0, 1, 100, 0, { c: 50 }], null]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("drawing, selecting, moving, resizing, velocity, deleting and pasting are one edit each", async () => {
  const notes = [[60, 0, 1, 100], [64, 1, 1, 80], [67, 2, 1, 64]];
  const page = await openRoll(withClip(midiClip(notes)), idleStatus({ ppq: 40 }));
  const start = host.mark();
  const clip = await page.evaluate(() => Hub.editor.clip());
  assert.deepEqual(clip, { trackId: 1, clipId: 7, start: 4, length: 16, offset: 0 });

  // Draw: a click with the draw tool adds a sixteenth on the grid line before it.
  await page.click(".piano-roll [data-tool='draw']");
  const at = await pointOf(page, 8.1, 72);
  await page.mouse.click(at.x, at.y);
  const added = await host.waitFor("setClipNotes", () => true, start);
  assert.equal(added.label, "Add Note");
  assert.deepEqual(added.notes, [[60, 0, 1, 100], [64, 1, 1, 80], [67, 2, 1, 64], [72, 4, 0.25, 100]]);
  await page.click(".piano-roll [data-tool='select']");

  // Move: one quarter later and two keys up, snapped.
  let since = host.mark();
  const b = await boxOf(page, 64);
  const grab = { x: b.left + 10, y: (b.top + b.bottom) / 2 };
  const zoom = (await page.evaluate(() => Hub.editor.geometry())).zoom;
  const row = (await page.evaluate(() => Hub.editor.geometry())).row;
  await drag(page, grab, { x: grab.x + zoom * 1.05, y: grab.y - 2 * row });
  const moved = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(moved.label, "Move Note");
  assert.deepEqual(moved.notes, [[60, 0, 1, 100], [66, 2, 1, 80], [67, 2, 1, 64], [72, 4, 0.25, 100]]);
  assert.deepEqual(await page.evaluate(() => Hub.editor.selection().map((i) => Hub.editor.notes()[i].p)), [66]);

  // Escape in the middle of a drag puts the note back and sends nothing.
  since = host.mark();
  const m = await boxOf(page, 66);
  await page.mouse.move(m.left + 10, (m.top + m.bottom) / 2);
  await page.mouse.down();
  await page.mouse.move(m.left + 10 + zoom * 2, (m.top + m.bottom) / 2 - 3 * row, { steps: 4 });
  await page.waitForFunction(() => Hub.editor.notes().some((n) => n.p === 69));
  await page.keyboard.press("Escape");
  await page.mouse.up();
  await settle(page);
  assert.equal(host.of("setClipNotes", since).length, 0);
  assert.deepEqual(await page.evaluate(() => Hub.editor.notes().map((n) => Hub.editor.noteToVar(n))),
    [[60, 0, 1, 100], [66, 2, 1, 80], [67, 2, 1, 64], [72, 4, 0.25, 100]]);

  // Resize: the right edge half a quarter on.
  since = host.mark();
  const c = await boxOf(page, 67);
  await drag(page, { x: c.right - 2, y: (c.top + c.bottom) / 2 }, { x: c.right - 2 + zoom * 0.5, y: (c.top + c.bottom) / 2 });
  const resized = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(resized.label, "Resize Note");
  assert.deepEqual(resized.notes.find((n) => n[0] === 67), [67, 2, 1.5, 64]);

  // Velocity: the chosen note's stem dragged to the lane's top.
  since = host.mark();
  const v = await boxOf(page, 67);
  await drag(page, { x: v.stem, y: v.velocityBottom - 4 }, { x: v.stem, y: v.velocityTop - 20 });
  const louder = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(louder.label, "Change Velocity");
  assert.deepEqual(louder.notes.find((n) => n[0] === 67), [67, 2, 1.5, 127]);
  assert.deepEqual(louder.notes.find((n) => n[0] === 60), [60, 0, 1, 100]);

  // Selection: Ctrl adds a note, a rubber band replaces the selection.
  const n60 = await boxOf(page, 60);
  const n66 = await boxOf(page, 66);
  await page.mouse.click(n60.left + 5, (n60.top + n60.bottom) / 2);
  await page.keyboard.down("Control");
  await page.mouse.click(n66.left + 5, (n66.top + n66.bottom) / 2);
  await page.keyboard.up("Control");
  const chosen = () => page.evaluate(() => Hub.editor.selection().map((i) => Hub.editor.notes()[i].p).sort((x, y) => x - y));
  assert.deepEqual(await chosen(), [60, 66]);
  await page.keyboard.down("Control");
  await page.mouse.click(n60.left + 5, (n60.top + n60.bottom) / 2);
  await page.keyboard.up("Control");
  assert.deepEqual(await chosen(), [66]);
  const from = await pointOf(page, 4.6, 68), to = await pointOf(page, 6.2, 65.6);
  await drag(page, from, to);
  assert.deepEqual(await chosen(), [66, 67]);

  // Copy and paste: the play position lies beyond the clip, so the copy
  // lands right after the copied notes.
  since = host.mark();
  await page.keyboard.press("Control+c");
  await page.keyboard.press("Control+v");
  const pasted = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(pasted.label, "Paste Notes");
  assert.deepEqual(pasted.notes.filter((n) => n[0] === 66 || n[0] === 67).sort((x, y) => x[1] - y[1] || x[0] - y[0]),
    [[66, 2, 1, 80], [67, 2, 1.5, 127], [66, 3.5, 1, 80], [67, 3.5, 1.5, 127]]);

  // Delete: the pasted notes, still chosen, go.
  since = host.mark();
  await page.keyboard.press("Delete");
  const deleted = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(deleted.label, "Delete Notes");
  assert.deepEqual(deleted.notes, [[60, 0, 1, 100], [66, 2, 1, 80], [67, 2, 1.5, 127], [72, 4, 0.25, 100]]);

  // A double-click on a note deletes it; one on the grid adds one.
  since = host.mark();
  const n72 = await boxOf(page, 72);
  await page.mouse.dblclick(n72.left + 3, (n72.top + n72.bottom) / 2);
  const gone = await host.waitFor("setClipNotes", (p) => p.label === "Delete Note", since);
  assert.deepEqual(gone.notes, [[60, 0, 1, 100], [66, 2, 1, 80], [67, 2, 1.5, 127]]);

  await settle(page);
  assert.deepEqual(host.of("setClipNotes", start).map((p) => p.label),
    ["Add Note", "Move Note", "Resize Note", "Change Velocity", "Paste Notes", "Delete Notes", "Delete Note"]);
  assert.ok(host.of("setClipNotes", start).every((p) => p.trackId === 1 && p.clipId === 7));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("an edit stays while the program's answers to earlier edits are on their way", async () => {
  const page = await openRoll(withClip(midiClip([[60, 0, 1, 100]])));
  await page.click(".piano-roll [data-tool='draw']");
  // The page's clock stands still, so however slowly the test runs, the
  // edits stay new until it moves the clock on.
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  const draw = async (q, pitch) => {
    const since = host.mark();
    const at = await pointOf(page, q, pitch);
    await page.mouse.click(at.x, at.y);
    return (await host.waitFor("setClipNotes", () => true, since)).notes;
  };
  const answer = async (notes, count) => {
    await host.emitState(page, "tracks", withClip(midiClip(notes)));
    assert.equal(await page.evaluate(() => Hub.editor.notes().length), count);
  };

  // Two notes drawn before any answer; the song as it was, then the first
  // edit's answer, come after them and leave the roll as drawn.
  const first = await draw(8.1, 62);
  const second = await draw(9.1, 63);
  assert.equal(second.length, 3);
  await answer([[60, 0, 1, 100]], 3);
  await answer(first, 3);

  // So the next edit still holds every note drawn.
  const third = await draw(10.1, 64);
  assert.deepEqual(third.map((n) => n[0]), [60, 62, 63, 64]);
  await answer(second, 4);
  await answer(third, 4);

  // Once the last edit is back, the roll follows the song again (an undo here).
  await answer(second, 3);

  // An edit the program doesn't show back gives way to the song's notes
  // after a while; a clip that is recording at once.
  await draw(11.1, 65);
  await answer(second, 4);
  await page.clock.runFor(3100);
  assert.equal(await page.evaluate(() => Hub.editor.notes().length), 3);
  await draw(11.1, 65);
  host.emit("tracks", withClip(midiClip(second.slice(0, 1), { recording: true })));
  await page.waitForFunction(() => Hub.editor.notes().length === 1);

  assert.deepEqual(page.errors, []);
  await page.close();
});

test("quantize moves the chosen notes onto the grid as one edit; Record Quantize sends its settings", async () => {
  // Offset 1: a note at 1.1 plays at the song's 4.1.
  const notes = [[60, 1.1, 1, 100], [62, 2.27, 0.5, 100], [64, 3.4, 1, 100]];
  const page = await openRoll(withClip(midiClip(notes, { offset: 1 })));
  await page.evaluate(() => Hub.editor.select([0, 1]));

  let since = host.mark();
  await page.evaluate(() => Hub.run("quantize"));
  await page.waitForSelector("#dialogs .quantize-dialog");
  await page.selectOption(".quantize-dialog select[name='grid']", "1");
  await page.click(".quantize-dialog button[data-action='quantize']");
  const full = await host.waitFor("setClipNotes", () => true, since);
  assert.equal(full.label, "Quantize");
  assert.equal(full.notes.length, 3);
  near(full.notes[0][1], 1, "first start"); assert.equal(full.notes[0][2], 1);
  near(full.notes[1][1], 2, "second start"); assert.equal(full.notes[1][2], 0.5);
  assert.deepEqual(full.notes[2], [64, 3.4, 1, 100]);

  // Half strength with ends: halfway to the lines, ends too.
  await page.evaluate(() => { Hub.editor.select([2]); });
  since = host.mark();
  await page.$eval(".quantize-dialog input[name='strength']", (i) => { i.value = "50"; i.dispatchEvent(new Event("input")); i.dispatchEvent(new Event("change")); });
  await page.check(".quantize-dialog input[name='ends']");
  await page.click(".quantize-dialog button[data-action='quantize']");
  const half = await host.waitFor("setClipNotes", () => true, since);
  const third = half.notes.find((n) => n[0] === 64);
  near(third[1], 3.2, "half-way start");   // song 6.4 -> 6.2
  near(third[2], 1, "half-way length");    // end 7.4 -> 7.2
  assert.equal(host.of("recordQuantize", since).length, 0, "Record Quantize is off and says nothing");

  // Record Quantize: its switch, then every change while on.
  since = host.mark();
  await page.check(".quantize-dialog input[name='record']");
  const on = await host.waitFor("recordQuantize", () => true, since);
  assert.deepEqual(on, { on: true, grid: 1, strength: 0.5, swing: 0, starts: true, ends: true });
  since = host.mark();
  await page.$eval(".quantize-dialog input[name='swing']", (i) => { i.value = "30"; i.dispatchEvent(new Event("input")); i.dispatchEvent(new Event("change")); });
  const swung = await host.waitFor("recordQuantize", () => true, since);
  assert.deepEqual(swung, { on: true, grid: 1, strength: 0.5, swing: 0.3, starts: true, ends: true });
  since = host.mark();
  await page.uncheck(".quantize-dialog input[name='record']");
  const off = await host.waitFor("recordQuantize", () => true, since);
  assert.equal(off.on, false);

  // The settings stay with the song's view.
  const view = await page.evaluate(() => Hub.view.quantize);
  assert.deepEqual([view.grid, view.strength, view.swing, view.starts, view.ends, view.record], [1, 50, 30, true, true, false]);

  // Swing puts the odd lines a third of the grid later.
  const swingCases = await page.evaluate(() => [
    Hub.editor.quantized(1.1, 0.5, 0, 1), Hub.editor.quantized(1.25, 0.5, 0, 1), Hub.editor.quantized(3.75, 0.5, 0, 1),
    Hub.editor.quantized(0.6, 0.5, 1, 1), Hub.editor.quantized(1.2, 0.5, 0, 0.5), Hub.editor.quantized(2, 4, 0, 1),
  ]);
  [1, 1, 4, 0.5 + 0.5 / 3, 1.1, 0].forEach((want, i) => near(swingCases[i], want, "quantized case " + i));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the roll follows \"tracks\", keeps its selection and its view with the song", async () => {
  const notes = [[60, 0, 1, 100], [64, 1, 1, 80]];
  const page = await openRoll(withClip(midiClip(notes), "<i>Keys</i>"));
  assert.equal(await page.textContent(".piano-roll .editor-title"), "<i>Keys</i> · notes");
  await page.evaluate(() => Hub.editor.select([1]));

  host.emit("tracks", withClip(midiClip([[55, 0, 2, 90], [60, 0, 1, 100], [64, 1, 1, 80]])));
  await page.waitForFunction(() => Hub.editor.notes().length === 3);
  assert.deepEqual(await page.evaluate(() => Hub.editor.selection().map((i) => Hub.editor.notes()[i].p)), [64]);

  // Zoom while the roll has the focus, and the snap, go to the song's view.
  await page.focus(".piano-roll .editor-canvas");
  const before = (await page.evaluate(() => Hub.editor.geometry())).zoom;
  let since = host.mark();
  host.emit("runCommand", { command: "zoomIn" });
  await page.waitForFunction((z) => Hub.editor.geometry().zoom > z, before);
  since = host.mark();
  await page.selectOption(".piano-roll select.editor-snap", "0.5");
  const saved = await host.waitFor("songView", (p) => p.view && p.view.editor && p.view.editor.snap === 0.5, since);
  assert.ok(saved.view.editor.zoom > before);

  // With a toolbar button in focus, Delete still deletes the chosen note, not tracks.
  await page.evaluate(() => Hub.editor.select([Hub.editor.notes().findIndex((n) => n.p === 64)]));
  await page.click(".piano-roll [data-tool='select']");
  since = host.mark();
  await page.keyboard.press("Delete");
  const deleted = await host.waitFor("setClipNotes", () => true, since);
  assert.deepEqual([deleted.label, deleted.notes], ["Delete Note", [[55, 0, 2, 90], [60, 0, 1, 100]]]);
  await settle(page);
  assert.equal(host.of("removeTracks", since).length, 0);

  // The keyboard plays the key under the pointer while it is held.
  since = host.mark();
  const g = await page.evaluate(() => Hub.editor.geometry());
  const key = await pointOf(page, 0, 64);
  const left = await page.evaluate(() => document.querySelector(".piano-roll canvas").getBoundingClientRect().left);
  await page.mouse.move(left + g.keyW / 2, key.y);
  await page.mouse.down();
  assert.deepEqual(await host.waitFor("noteOn", () => true, since), { note: 64, velocity: 0.8 });
  await page.mouse.up();
  assert.deepEqual(await host.waitFor("noteOff", () => true, since), { note: 64 });

  // A clip still being recorded takes no edits.
  since = host.mark();
  host.emit("tracks", withClip(midiClip([[55, 0, 2, 90]], { recording: true })));
  await page.waitForFunction(() => Hub.editor.notes().length === 1);
  await page.evaluate(() => { Hub.run("editorSelectAll"); Hub.run("editorDelete"); });
  await page.waitForFunction(() => Array.from(document.querySelectorAll("#toasts .toast")).some((t) => t.textContent.includes("still recording")));
  await settle(page);
  assert.equal(host.of("setClipNotes", since).length, 0);
  assert.equal(await page.evaluate(() => Hub.editor.notes().length), 1);

  host.emit("tracks", withClip(midiClip([], { id: 8 })));
  await page.waitForSelector(".piano-roll .editor-empty:not([hidden])");
  assert.equal(await page.textContent(".piano-roll .editor-empty"), "That clip isn't in the song any more.");
  assert.deepEqual(page.errors, []);
  await page.close();
});
