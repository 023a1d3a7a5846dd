// The AI panel and the AI's calls into the page: the chat drawn from
// "aiState" (answers as text), the requests it sends, the MCP token, the
// page calls answered with "aiPageReply", and "aiRun".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

function aiState(overrides = {}) {
  return Object.assign({
    busy: false, stopping: false, deep: false, deepNow: false, steps: 0, entries: [],
    configured: true, blocked: false, status: "ready", signedIn: true, credits: 40, siteAvailable: true, brain: { kind: "torka" },
    versions: [], memory: "", tutor: false, skillsFolder: "/home/u/Documents/Velmor/AI Skills",
    mcp: { on: false, running: false, problem: "" },
  }, overrides);
}

// Asks the page something as the program's AI would, and waits for its answer.
async function pageCall(id, call, args) {
  const since = host.mark();
  host.emit("aiPageCall", { id, call, args });
  return (await host.waitFor("aiPageReply", (p) => p.id === id, since)).result;
}

test("the chat is drawn from \"aiState\" with answers as text, and its buttons send their events", async () => {
  const page = await host.open();
  await page.click("#menubar button[data-menu='view']");
  await page.click(".menu-item[data-command='toggleAi']");
  await page.locator(".dock-panel[data-dock-panel='ai']").waitFor();

  host.emit("aiState", aiState({
    entries: [
      { role: "user", text: "Make the <b>drums</b> louder" },
      { role: "assistant", text: "Done: **Drums** are up *3 dB*.\n\n- <img src=x onerror=alert(1)>\n- `Kick` too", steps: [{ text: "Set the Drums' fader", ok: true }] },
      { role: "notice", text: "Torka AI stopped after 40 steps." },
    ],
  }));
  const chat = page.locator(".ai-log");
  await page.waitForFunction(() => document.querySelectorAll(".ai-log .ai-entry").length === 3);
  assert.equal(await chat.locator(".ai-entry.user").textContent(), "Make the <b>drums</b> louder");
  const answer = chat.locator(".ai-entry.assistant .ai-text");
  assert.equal(await answer.locator("strong").textContent(), "Drums");
  assert.equal(await answer.locator("em").textContent(), "3 dB");
  assert.deepEqual(await answer.locator("li").allTextContents(), ["<img src=x onerror=alert(1)>", "Kick too"]);
  assert.equal(await answer.locator("code").textContent(), "Kick");
  assert.equal(await chat.locator("img, b").count(), 0, "no markup from the texts");
  assert.equal(await chat.locator(".ai-steps li").textContent(), "Set the Drums' fader");
  assert.equal(await chat.locator(".ai-entry.notice").textContent(), "Torka AI stopped after 40 steps.");
  assert.equal(await page.locator(".ai-who").textContent(), "Torka AI · 40 credits");
  assert.equal(await page.locator(".ai-service").isVisible(), false);

  // A request goes with the studio and the selected tracks; Enter sends it.
  await page.evaluate(() => Hub.selection.set([2, 1]));
  const since = host.mark();
  await page.locator(".ai-input").fill("  Add a bass line  ");
  await page.locator(".ai-input").press("Enter");
  assert.deepEqual(await host.waitFor("aiSend", () => true, since), { text: "Add a bass line", studio: "Studio", selection: [2, 1] });
  assert.equal(await page.locator(".ai-input").inputValue(), "");

  // While it works: Stop instead of Send, and no second request; steps the
  // user opened stay open.
  await page.locator(".ai-steps-box summary").click();
  host.emit("aiState", { busy: true, steps: 2 });
  await page.waitForFunction(() => !document.querySelector(".ai-stop").hidden);
  assert.equal(await page.locator(".ai-steps-box").evaluate((d) => d.open), true);
  assert.equal(await page.locator(".ai-working").textContent(), "Working… (2 steps)");
  assert.equal(await page.locator(".ai-entry").count(), 3, "the state is merged key by key");
  await page.locator(".ai-input").fill("And drums");
  await page.locator(".ai-input").press("Enter");
  await page.locator(".ai-stop").click();
  await host.waitFor("aiStop", () => true, since);
  assert.equal(host.of("aiSend", since).length, 1);

  host.emit("aiState", { busy: false, deep: false, brain: { label: "Local model", kind: "local", localModel: "qwen3:8b", why: "" } });
  await page.waitForFunction(() => document.querySelector(".ai-stop").hidden);
  assert.equal(await page.locator(".ai-who").textContent(), "Local model · qwen3:8b");
  const why = "The internet is blocked (the switch at the top left).";
  host.emit("aiState", { brain: { label: "Torka AI", kind: "torka", why }, signedIn: false });
  await page.waitForFunction((w) => document.querySelector(".ai-service").textContent === w, why);
  assert.equal(await page.locator(".ai-who").textContent(), "Torka AI · not signed in");
  await page.locator(".ai-deep").click();
  assert.deepEqual(await host.waitFor("aiSettings", () => true, since), { deep: true });
  await page.locator(".ai-clear").click();
  await host.waitFor("aiClear", () => true, since);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the MCP token shows only from the answer to the panel's own request", async () => {
  const page = await host.open();
  await page.evaluate(() => Hub.run("toggleAi"));
  await page.locator(".ai-mcp summary").click();

  // A token in a state the panel didn't ask for stays hidden.
  host.emit("aiState", aiState({ mcp: { on: true, running: true, problem: "", url: "http://127.0.0.1:4870/mcp", token: "not-asked-for", client: "", calls: 0 } }));
  await page.waitForFunction(() => document.querySelector(".mcp-info").textContent.includes("4870"));
  assert.equal(await page.locator(".mcp-token").isVisible(), false);
  assert.equal(await page.locator(".mcp-token").inputValue(), "");

  const since = host.mark();
  await page.locator(".mcp-show").click();
  assert.deepEqual(await host.waitFor("aiBrain", () => true, since), { action: "mcp" });
  host.emit("aiState", aiState({ mcp: { on: true, running: true, problem: "", url: "http://127.0.0.1:4870/mcp", token: "t0k3n-asked", client: "", calls: 0 } }));
  await page.waitForFunction(() => document.querySelector(".mcp-token").value === "t0k3n-asked");

  await page.locator(".mcp-new").click();
  assert.deepEqual(await host.waitFor("aiBrain", (p) => p.newToken, since), { action: "mcp", newToken: true });
  await page.locator("input[name='mcpOn']").uncheck();
  assert.deepEqual(await host.waitFor("aiBrain", (p) => "on" in p, since), { action: "mcp", on: false });
  host.emit("aiState", aiState({ mcp: { on: false, running: false, problem: "" } }));
  await page.waitForFunction(() => document.querySelector(".mcp-token").hidden);
  await page.close();
});

test("the page answers the AI's calls: screen parts, pointing, generators, unknown calls and failures", async () => {
  const page = await host.open();

  const all = await pageCall(1, "screen_parts", {});
  assert.equal(all.note, "");
  assert.ok(all.parts.length > 3);
  for (const part of all.parts) {
    assert.ok(typeof part.id === "string" && part.id && part.label.length <= 70, JSON.stringify(part));
    assert.ok(["button", "list", "field"].includes(part.kind));
  }
  const file = await pageCall(2, "screen_parts", { filter: "FILE" });
  assert.deepEqual(file.parts.map((p) => [p.label, p.kind]), [["File", "button"]]);
  const again = await pageCall(3, "screen_parts", { filter: "file" });
  assert.equal(again.parts[0].id, file.parts[0].id, "a part keeps its id");
  const studio = await pageCall(4, "screen_parts", { filter: "studio" });
  assert.deepEqual(studio.parts.map((p) => p.kind), ["list"]);
  // A row's controls say which row they belong to; a symbol gives way to its tooltip.
  await page.evaluate(() => {
    const row = Hub.el("div", { id: "row", dataset: { id: "77" } }, Hub.el("span", { class: "name", text: "Choir Lead" }),
      Hub.el("button", { text: "●", title: "Record arm" }), Hub.el("input", { type: "range", "aria-label": "Volume" }));
    document.getElementById("studio-lanes").append(row);
  });
  const row = await pageCall(13, "screen_parts", { filter: "choir lead" });
  assert.deepEqual(row.parts.map((p) => [p.label, p.kind]), [["Record arm (Choir Lead)", "button"], ["Volume (Choir Lead)", "field"]]);
  await page.evaluate(() => document.getElementById("row").remove());

  // At most 140, with a note asking for filter words.
  await page.evaluate(() => {
    const box = document.createElement("div");
    box.id = "many";
    for (let i = 0; i < 200; ++i) { const b = document.createElement("button"); b.textContent = "Pad " + i; box.append(b); }
    document.getElementById("studio-lanes").append(box);
  });
  const many = await pageCall(5, "screen_parts", {});
  assert.equal(many.parts.length, 140);
  assert.equal(many.note, "Only the first 140: give filter words for the rest.");
  await page.evaluate(() => document.getElementById("many").remove());

  // Pointing draws a ring with the note beside the part; a press takes it away.
  const note = "Click File, then Export Mixdown. <b>Not HTML</b>";
  assert.deepEqual(await pageCall(6, "point_at", { id: file.parts[0].id, text: note }), { ok: true });
  const ring = await page.evaluate(() => {
    const r = document.querySelector(".ai-ring").getBoundingClientRect();
    const f = document.querySelector("#menubar button[data-menu='file']").getBoundingClientRect();
    return { around: r.left < f.left && r.right > f.right && r.top < f.top && r.bottom > f.bottom, note: document.querySelector(".ai-ring-note").textContent };
  });
  assert.deepEqual(ring, { around: true, note });
  await page.mouse.click(700, 400);
  await page.waitForFunction(() => !document.querySelector(".ai-ring, .ai-ring-note"));
  assert.deepEqual(await pageCall(7, "point_at", { id: "p99999", text: "x" }),
    { error: "That part isn't on the screen now: call screen_parts again." });

  // The generators answer through the MIDI tools; a failure inside answers its message.
  assert.deepEqual(await pageCall(8, "midi_generators", {}), { error: "The MIDI generators aren't here yet." });
  await page.evaluate(() => {
    Hub.midiGenerators = {
      list: async () => ({ magenta_on_this_build: true, magenta: [], builtin: [{ key: "arpeggiator", name: "Arpeggiator" }] }),
      run: (args) => { throw new Error("There's no clip " + args.clip_id + " on track " + args.track_id + "."); },
    };
  });
  assert.deepEqual(await pageCall(9, "midi_generators", {}),
    { magenta_on_this_build: true, magenta: [], builtin: [{ key: "arpeggiator", name: "Arpeggiator" }] });
  assert.deepEqual(await pageCall(10, "run_midi_generator", { key: "arpeggiator", track_id: 1, clip_id: 3 }),
    { error: "There's no clip 3 on track 1." });
  assert.deepEqual(await pageCall(11, "open_the_window", {}), { error: "The page can't do open_the_window." });
  assert.deepEqual(await pageCall(12, "toString", {}), { error: "The page can't do toString." });
  await page.close();
});

test("the ring goes by itself after 20 seconds", async () => {
  const page = await host.open();
  await page.clock.install();
  const parts = await pageCall(20, "screen_parts", { filter: "file" });
  assert.deepEqual(await pageCall(21, "point_at", { id: parts.parts[0].id, text: "Here" }), { ok: true });
  await page.clock.runFor(19000);
  assert.equal(await page.locator(".ai-ring").count(), 1);
  await page.clock.runFor(1500);
  await page.waitForFunction(() => !document.querySelector(".ai-ring, .ai-ring-note"));
  await page.close();
});

test("\"aiRun\" runs a page command by name or sends an event", async () => {
  const page = await host.open();
  host.emit("aiRun", { command: "exportMixdown" });
  await page.locator("#dialogs .dialog.export-mixdown").waitFor();
  const since = host.mark();
  host.emit("aiRun", { event: "cancelMixdown", payload: {} });
  await host.waitFor("cancelMixdown", () => true, since);
  host.emit("aiRun", { command: "toggleAi" });
  await page.locator(".dock-panel[data-dock-panel='ai']").waitFor();
  await page.close();
});

test("the panel's extras: Show me, skills, versions to pick from and the song's memory", async () => {
  const page = await host.open();
  await page.evaluate(() => Hub.run("toggleAi"));
  host.emit("aiState", aiState({
    memory: "Vocals stay dry.",
    versions: [{ id: 3, clip_id: 12, picked: 1, name: "Bass line", track_id: 2, labels: ["Busy", "Sparse", "<i>Walking</i>"] }],
  }));
  await page.waitForFunction(() => document.querySelectorAll(".ai-version").length === 3);
  assert.deepEqual(await page.locator(".ai-version").allTextContents(), ["Busy", "Sparse", "<i>Walking</i>"]);
  assert.deepEqual(await page.locator(".ai-version.on").allTextContents(), ["Sparse"]);

  const since = host.mark();
  const cases = [
    [() => page.locator(".ai-version[data-index='2']").click(), { action: "pickVersion", setId: 3, index: 2 }],
    [() => page.locator(".ai-tutor").click(), { action: "tutor", on: true }],
    [async () => { await page.locator(".ai-memory summary").click(); await page.locator(".ai-skills").click(); }, { action: "openSkills" }],
    [async () => { await page.locator(".ai-input").fill("/remember Keep the tempo at 92"); await page.locator(".ai-input").press("Enter"); },
      { action: "memory", text: "Vocals stay dry.\nKeep the tempo at 92" }],
    [async () => { await page.locator(".ai-input").fill("/forget"); await page.locator(".ai-input").press("Enter"); },
      { action: "memory", text: "" }],
    [async () => { await page.locator(".ai-memory-text").fill("  Bright mix  "); await page.locator(".ai-memory-save").click(); },
      { action: "memory", text: "Bright mix" }],
  ];
  for (const [act, payload] of cases) {
    const at = host.mark();
    await act();
    assert.deepEqual(await host.waitFor("aiExtras", () => true, at), payload);
  }
  assert.equal(host.of("aiSend", since).length, 0, "the memory's slash commands are not requests");
  await page.close();
});
