// A plugin's web screen at an outside address, on the real program: the
// page frames it through the program's framing page for that screen (the
// page itself may frame only its own files), and bytes go both ways between
// the screen and its plugin. The tree's test CLAP module stands in for the
// plugin (it echoes what its screen sends); a loopback server stands in for
// the screen's site.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { StudioHost } from "./page-host.mjs";

let host, site;
const requests = [];
const waiters = [];

// What the site serves: a screen that says hello through its parent, reports
// every message it gets back by asking for "/got?<text>", and says whether it
// could reach the hub page.
const screenPage = `<!DOCTYPE html><script>
const report = (what) => { new Image().src = "/got?" + encodeURIComponent(what); };
window.onmessage = (e) => report(new TextDecoder().decode(e.data));
let hub = "none";
try { hub = typeof parent.parent.Hub; } catch (e) { hub = "blocked"; }
report("hub " + hub + " origin " + String(window.origin));
parent.postMessage(new TextEncoder().encode("hello").buffer, "*");
</script>`;

function siteRequest(test) {
  const found = requests.find(test);
  if (found) return Promise.resolve(found);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the site got: " + requests.join(", "))), 60000);
    waiters.push({ test, resolve: (r) => { clearTimeout(timer); resolve(r); } });
  });
}

before(async () => {
  site = http.createServer((request, response) => {
    requests.push(request.url);
    for (const w of waiters.splice(0)) if (w.test(request.url)) w.resolve(request.url); else waiters.push(w);
    if (request.url === "/ui.html") {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(screenPage);
    } else {
      response.writeHead(204);
      response.end();
    }
  });
  await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
  // The test plugin reads its screen's address when the program asks for it.
  process.env.VELMOR_TEST_CLAP_SCREEN = `http://127.0.0.1:${site.address().port}/ui.html`;
  host = await StudioHost.start();
});
after(async () => {
  await host.stop();
  site.close();
});

test("a screen at an outside address opens framed, and bytes go both ways with its plugin", async () => {
  const page = await host.open();
  // Outside plugins are used (the installed ones are read first), and the
  // test module is added to the Browser through the program's chooser.
  let since = host.markState();
  await page.waitForSelector(".scan-question");
  await page.click(".scan-question .scan-load");
  await host.waitForState("pluginScan", (p) => p.startup === true && p.state === "done", since, 240000);
  const file = process.env.VELMOR_TEST_CLAP;
  since = host.markState();
  const dialogs = host.markDialog();
  await page.evaluate(() => Hub.send("addLibraryFiles"));
  await host.waitForDialog("chooser", () => true, dialogs);
  host.choose(file);
  await host.waitForState("library", (p) => (p.entries || []).some((e) => e.file === file && e.id === "velmor.test.notes"), since);

  // Loaded onto the first track, it becomes its instrument and its screen opens.
  await page.waitForFunction(() => Hub.state.tracks.tracks.length > 0);
  const track = await page.evaluate(() => Hub.state.tracks.tracks[0].id);
  since = host.markState();
  await page.evaluate(([trackId, f]) => Hub.send("loadPlugin", { trackId, file: f, pluginId: "velmor.test.notes" }), [track, file]);
  await host.waitForState("tracks", (p) => p.tracks.find((t) => t.id === track)?.instrument?.id === "velmor.test.notes", since);
  const shown = await host.waitForState("pluginScreen", (p) => p.channel === track, since);
  assert.deepEqual([shown.kind, shown.url], ["web", process.env.VELMOR_TEST_CLAP_SCREEN]);

  // The page frames the program's framing page, which frames the site.
  const frame = await page.waitForSelector(`.plugin-screen[data-channel='${track}'] iframe`);
  assert.match(await frame.getAttribute("src"), new RegExp(`^plugin-frame/${track}/${shown.slot}\\?open=\\d+$`));
  assert.equal(await frame.getAttribute("sandbox"), "allow-scripts");
  await siteRequest((u) => u === "/ui.html");

  // Sandboxed all the way down: no origin of its own, no way to the page.
  assert.equal(await siteRequest((u) => u.startsWith("/got?hub")), "/got?" + encodeURIComponent("hub blocked origin null"));

  // "hello" reached the plugin, which echoed it back to the screen.
  await siteRequest((u) => u === "/got?hello");
  assert.deepEqual(page.errors, []);
  await page.close();
});
