// The Plug-In Manager's table and actions, and the plugin scans: the question
// at a run's first start and the scan screen with its progress and cancel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, pluginLibrary, pluginEntry } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openManager(library = pluginLibrary()) {
  const page = await host.open();
  host.emit("library", library);
  await page.waitForFunction((n) => Hub.browser.library().entries.length === n, library.entries.length);
  await page.evaluate(() => Hub.run("pluginManager"));
  await page.waitForSelector(".plugin-manager .pm-row[data-id]");
  return page;
}

const row = (id) => `.pm-row[data-id='${id}']`;

test("the manager lists every plugin, hidden and missing ones too, with their state; names go in as text", async () => {
  const library = pluginLibrary();
  library.entries.push(pluginEntry("<img src=x onerror=alert(1)>", { vendor: "<b>v</b>" }));
  const page = await openManager(library);
  const rows = await page.$$eval(".pm-table .pm-row", (nodes) => nodes.map((n) => [n.querySelector(".pm-name").textContent, n.querySelector(".pm-state").textContent]));
  assert.deepEqual(rows, [
    ["<img src=x onerror=alert(1)>", "Shown"], ["Arp One", "Shown"], ["Drum Rack 9", "Shown"], ["Gone Synth", "Missing"],
    ["Marnox", "Shown"], ["Old Comp", "Hidden"], ["Plate Reverb", "Shown"], ["Tape Echo", "Shown"],
  ]);
  assert.equal(await page.$$eval(".plugin-manager img, .plugin-manager b", (n) => n.length), 0);
  assert.equal(await page.textContent(".pm-count"), "8 plugins · 1 hidden · 1 missing");
  // A column's title sorts by it, and again the other way round.
  const order = () => page.$$eval(".pm-table .pm-name", (n) => n.map((x) => x.textContent));
  const waitOrder = (want) => page.waitForFunction((w) => JSON.stringify(Array.from(document.querySelectorAll(".pm-table .pm-name")).map((n) => n.textContent)) === JSON.stringify(w), want);
  await page.click(".pm-sort[data-sort='vendor']");
  await waitOrder(["<img src=x onerror=alert(1)>", "Arp One", "Gone Synth", "Old Comp", "Plate Reverb", "Drum Rack 9", "Tape Echo", "Marnox"]);
  await page.click(".pm-sort[data-sort='vendor']");
  await waitOrder(["Marnox", "Drum Rack 9", "Tape Echo", "Arp One", "Gone Synth", "Old Comp", "Plate Reverb", "<img src=x onerror=alert(1)>"]);
  await page.click(".pm-sort[data-sort='state']");
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".pm-table .pm-name")).slice(0, 2).map((n) => n.textContent).join("|") === "Old Comp|Gone Synth");
  assert.equal((await order()).length, 8);
  await page.click(".pm-sort[data-sort='name']");
  for (const [filter, want] of [["hidden", ["Old Comp"]], ["missing", ["Gone Synth"]]]) {
    await page.selectOption(".pm-filter", filter);
    await page.waitForFunction((w) => JSON.stringify(Array.from(document.querySelectorAll(".pm-table .pm-name")).map((n) => n.textContent)) === JSON.stringify(w), want);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("showing, hiding, removing and showing the file send the selected plugins", async () => {
  const page = await openManager();
  // One click selects one row; Ctrl adds; Shift takes the rows between.
  await page.click(row("com.example.plate-reverb"));
  let since = host.mark();
  await page.click(".pm-hide");
  assert.deepEqual(await host.waitFor("pluginManager", () => true, since),
    { action: "hide", plugins: [{ file: "/home/u/.vst3/Plate Reverb.vst3", id: "com.example.plate-reverb" }] });

  await page.click(row("com.example.old-comp"), { modifiers: ["Control"] });
  since = host.mark();
  await page.click(".pm-show");
  // Only the hidden one of the two is shown again.
  assert.deepEqual(await host.waitFor("pluginManager", () => true, since),
    { action: "show", plugins: [{ file: "/home/u/.vst3/Old Comp.vst3", id: "com.example.old-comp" }] });

  await page.click(row("com.example.arp-one"));
  await page.click(row("com.example.gone-synth"), { modifiers: ["Shift"] });
  assert.equal(await page.textContent(".pm-selection"), "3 selected");
  since = host.mark();
  await page.click(".pm-remove");
  await page.click(".pm-confirm button[data-action='remove']");
  assert.deepEqual(await host.waitFor("pluginManager", () => true, since),
    { action: "remove", files: ["/home/u/.vst3/Drum Rack 9.vst3", "/home/u/.vst3/Arp One.vst3", "/home/u/.vst3/Gone Synth.vst3"] });

  const tape = await page.$(row("com.example.tape-echo"));
  await tape.click();
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  assert.equal(await tape.evaluate((n) => n.isConnected && n.classList.contains("selected")), true);
  since = host.mark();
  await page.click(".pm-reveal");
  assert.deepEqual(await host.waitFor("revealLibraryFile", () => true, since), { file: "/home/u/.clap/Tape Echo.clap" });
  await page.close();
});

test("two plugins of one file are removed once, and the selection forgets plugins a new library no longer has", async () => {
  const library = pluginLibrary({ entries: [
    pluginEntry("Shell A", { file: "/p/Shell.vst3", id: "a" }), pluginEntry("Shell B", { file: "/p/Shell.vst3", id: "b" }), pluginEntry("Other", { id: "c" }),
  ] });
  const page = await openManager(library);
  await page.click(".pm-all");
  assert.equal(await page.textContent(".pm-selection"), "3 selected");
  host.emit("library", pluginLibrary({ entries: library.entries.slice(0, 2) }));
  await page.waitForFunction(() => document.querySelector(".pm-selection").textContent === "2 selected");
  const since = host.mark();
  await page.click(".pm-remove");
  await page.click(".pm-confirm button[data-action='remove']");
  assert.deepEqual(await host.waitFor("pluginManager", () => true, since), { action: "remove", files: ["/p/Shell.vst3"] });
  await page.close();
});

test("folders, scans, duplicates and the blocklist each send their event", async () => {
  const page = await openManager(pluginLibrary({
    blocked: [
      { file: "/home/u/.vst3/Crashy.vst3", name: "Crashy.vst3", reason: "It crashed while being read.", removed: false },
      { file: "/home/u/.vst3/Gone.vst3", name: "Gone.vst3", reason: "Removed from the Browser.", removed: true },
    ],
  }));
  const cases = [
    ["folders", ".pm-remove-folder[data-folder='/home/u/.clap']", "removeLibraryFolder", { folder: "/home/u/.clap" }],
    ["folders", ".pm-addFolder", "addLibraryFolder", {}],
    ["folders", ".pm-addFiles", "addLibraryFiles", {}],
    ["folders", ".pm-scan", "rescanLibrary", { full: false }],
    ["folders", ".pm-rescan", "rescanLibrary", { full: true }],
    ["duplicates", ".pm-hideDuplicates", "pluginManager", { action: "hideDuplicates" }],
    ["duplicates", ".pm-autohide", "pluginManager", { action: "autoHide", on: true }],
    ["duplicates", ".pm-priority li[data-format='CLAP'] .pm-up", "pluginManager", { action: "priority", formats: ["CLAP", "VST3", "WCLAP", "Velmor"] }],
    ["duplicates", ".pm-priority li[data-format='WCLAP'] .pm-down", "pluginManager", { action: "priority", formats: ["VST3", "CLAP", "Velmor", "WCLAP"] }],
    ["blocked", ".pm-unblock[data-file='/home/u/.vst3/Crashy.vst3']", "pluginManager", { action: "unblock", files: ["/home/u/.vst3/Crashy.vst3"] }],
    ["blocked", ".pm-resetBlocklist", "pluginManager", { action: "resetBlocklist" }],
  ];
  for (const [tab, selector, id, payload] of cases) {
    await page.click(`.pm-tab[data-page='${tab}']`);
    const since = host.mark();
    await page.click(selector);
    assert.deepEqual(await host.waitFor(id, () => true, since), payload, selector);
  }
  await page.click(".pm-tab[data-page='blocked']");
  assert.equal(await page.textContent(".pm-tab[data-page='blocked']"), "Blocked (2)");
  assert.deepEqual(await page.$$eval(".pm-blocked li", (n) => n.map((li) => li.querySelector(".pm-unblock").textContent + "|" + li.querySelector(".pm-blocked-reason").textContent)),
    ["Try again|It crashed while being read.", "Bring back|Removed from the Browser."]);

  // The first format can't go higher; a running scan greys the scan buttons.
  await page.click(".pm-tab[data-page='duplicates']");
  assert.equal(await page.$eval(".pm-priority li[data-format='VST3'] .pm-up", (b) => b.disabled), true);
  host.emit("pluginScan", { state: "running", startup: false, total: 4, done: 1, current: "Tape Echo.clap", found: 0, plugins: 6, problems: [] });
  await page.click(".pm-tab[data-page='folders']");
  await page.waitForFunction(() => document.querySelector(".pm-rescan").disabled);
  assert.equal(await page.textContent(".pm-scan-state"), "Scanning 1 of 4: Tape Echo.clap");
  await page.close();
});

test("a page that gets the library and no earlier choice before its first tracks asks the question once; the answer is sent", async () => {
  for (const [button, thirdParty] of [[".scan-load", true], [".scan-later", false]]) {
    const page = await host.open({ tracks: null });
    host.emit("library", pluginLibrary({ thirdParty: false }));
    host.emit("tracks", { tracks: [], fxChannels: [], busChannels: [], master: {} });
    await page.waitForSelector(".scan-question");
    // The question leaves the studio usable meanwhile.
    await page.click("#track-toolbar .add-audio");
    const since = host.mark();
    // Enter on "Load them" answers, not the studio's Enter key.
    if (thirdParty) { await page.focus(button); await page.keyboard.press("Enter"); } else await page.click(button);
    assert.deepEqual(await host.waitFor("choosePlugins", () => true, since), { thirdParty });
    assert.equal(host.of("transport", since).length, 0);
    await page.waitForSelector(".scan-question", { state: "detached" });
    host.emit("tracks", { tracks: [], fxChannels: [], busChannels: [], master: {} });
    await page.waitForFunction(() => Array.isArray(Hub.state.tracks.tracks));
    assert.equal(await page.$(".scan-question"), null);
    await page.close();
  }
});

test("a choice made earlier in the run, or a page without the library first, asks nothing", async () => {
  let page = await host.open({ tracks: null });
  host.emit("library", pluginLibrary());
  host.emit("pluginChoice", { thirdParty: true });
  host.emit("tracks", { tracks: [], fxChannels: [], busChannels: [], master: {} });
  await page.waitForFunction(() => Hub.state.tracks !== null);
  // A later library and tracks don't ask either.
  host.emit("library", pluginLibrary());
  host.emit("tracks", { tracks: [], fxChannels: [], busChannels: [], master: {}, notice: "done" });
  await page.waitForSelector(".toast");
  assert.equal(await page.$(".scan-question"), null);
  await page.close();

  page = await host.open();
  host.emit("library", pluginLibrary());
  host.emit("tracks", { tracks: [], fxChannels: [], busChannels: [], master: {}, notice: "again" });
  await page.waitForSelector(".toast");
  assert.equal(await page.$(".scan-question"), null);
  await page.close();
});

test("the start-up scan covers the page with its progress and Skip; its problems stay on screen when it ends", async () => {
  const page = await host.open();
  const scan = (over) => Object.assign({ state: "running", startup: true, total: 5, done: 0, current: "", found: 0, plugins: 3, problems: [] }, over);
  host.emit("pluginScan", scan({ done: 2, current: "<b>Synth</b>.vst3", found: 1 }));
  await page.waitForSelector(".scan-progress .scan-cancel");
  assert.equal(await page.textContent(".scan-progress .scan-counts"), "2 of 5 files · 1 new plugin found");
  assert.equal(await page.textContent(".scan-progress .scan-current"), "<b>Synth</b>.vst3");
  assert.equal(await page.$eval(".scan-progress .scan-bar", (b) => b.getAttribute("aria-valuenow")), "40");
  const since = host.mark();
  await page.click(".scan-progress .scan-cancel");
  await host.waitFor("cancelScan", () => true, since);
  host.emit("pluginScan", scan({ state: "cancelled", done: 2, found: 1, problems: [{ name: "Bad.clap", error: "It crashed while being read." }] }));
  await page.waitForSelector(".scan-progress .scan-close");
  assert.equal(await page.textContent(".scan-progress h1"), "Plugin scan stopped");
  assert.deepEqual(await page.$$eval(".scan-problems li", (n) => n.map((li) => li.textContent)), ["Bad.clapIt crashed while being read."]);
  await page.click(".scan-progress .scan-close");
  await page.waitForSelector(".scan-progress", { state: "detached" });

  // Without problems the screen goes by itself.
  host.emit("pluginScan", scan({ done: 1 }));
  await page.waitForSelector(".scan-progress");
  host.emit("pluginScan", scan({ state: "done", done: 5, found: 2 }));
  await page.waitForSelector(".scan-progress", { state: "detached" });
  await page.close();
});

test("a later scan shows a small card with Cancel that goes when the scan ends", async () => {
  const page = await host.open();
  host.emit("pluginScan", { state: "running", startup: false, total: 0, done: 0, current: "", found: 0, plugins: 3, problems: [] });
  await page.waitForSelector(".scan-card");
  assert.equal(await page.textContent(".scan-card .scan-counts"), "Looking for plugin files…");
  host.emit("pluginScan", { state: "running", startup: false, total: 8, done: 6, current: "x.vst3", found: 3, plugins: 3, problems: [] });
  await page.waitForFunction(() => document.querySelector(".scan-card .scan-counts").textContent === "6 of 8 · 3 new plugins found");
  assert.equal(await page.$(".scan-progress"), null);
  const since = host.mark();
  await page.click(".scan-card .scan-cancel");
  await host.waitFor("cancelScan", () => true, since);
  host.emit("pluginScan", { state: "cancelled", startup: false, total: 8, done: 6, current: "", found: 3, plugins: 6, problems: [] });
  await page.waitForSelector(".scan-card", { state: "detached" });
  await page.close();
});
