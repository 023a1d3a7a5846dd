// Plugin screens inside the page: a plugin's web page in a frame sandboxed to
// scripts alone, and its bytes to and from the plugin as Base64 texts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

const screen = (extra = {}) => ({ channel: 3, slot: 5, title: "Vocals - Screen", kind: "web",
  url: "plugin-screen/3/5/index.html", ...extra });

test("a web screen opens sandboxed, titled as text, sized as asked", async () => {
  const page = await host.open();
  host.emit("pluginScreen", screen({ title: "<b>Vocals</b> - Screen", width: 320, height: 200 }));
  await page.waitForSelector(".plugin-screen[data-channel='3'][data-slot='5'] iframe");
  const frame = await page.$eval(".plugin-screen iframe", (f) => ({
    sandbox: f.getAttribute("sandbox"), src: f.src, width: f.width, height: f.height }));
  assert.equal(frame.sandbox, "allow-scripts");
  assert.ok(frame.src.endsWith("/plugin-screen/3/5/index.html"), frame.src);
  assert.equal(frame.src.split("/").slice(0, 4).join("/"), host.root.split("/").slice(0, 4).join("/"));
  assert.deepEqual([frame.width, frame.height], ["320", "200"]);
  assert.equal(await page.textContent(".plugin-screen-title"), "<b>Vocals</b> - Screen");
  assert.equal(await page.locator(".plugin-screen-title b").count(), 0);

  // Opened again: still one window. Native and generic screens aren't frames.
  host.emit("pluginScreen", screen());
  host.emit("pluginScreen", { channel: 0, slot: 1, title: "Main - Comp", kind: "native", shown: true });
  host.emit("pluginScreen", { channel: 0, slot: 2, title: "Main - Eq", kind: "generic" });
  await page.waitForFunction(() => document.querySelector(".plugin-screen-title").textContent === "Vocals - Screen");
  assert.equal(await page.locator(".plugin-screen").count(), 1);

  const since = host.mark();
  await page.click(".plugin-screen-close");
  assert.deepEqual(await host.waitFor("closePluginScreen", () => true, since), { channel: 3, slot: 5 });
  assert.equal(await page.locator(".plugin-screen").count(), 0);
  assert.deepEqual(page.errors.filter((e) => !e.includes("404")), [], "the screen's own file isn't served here");
  await page.close();
});

test("bytes travel between the screen and its plugin as Base64, and the screen can't reach the page", async () => {
  const page = await host.open();
  host.emit("pluginScreen", screen());
  await page.waitForSelector(".plugin-screen iframe");

  // The plugin's page: echoes what it gets, says hello, and tries to reach its parent.
  const since = host.mark();
  await page.$eval(".plugin-screen iframe", (f) => {
    f.srcdoc = "<script>"
      + "let reached = 'no'; try { reached = String(parent.document.title); } catch (e) {}"
      + "window.onmessage = (e) => parent.postMessage(e.data, '*');"
      + "parent.postMessage(new Uint8Array([0, 1, 2]).buffer, '*');"
      + "parent.postMessage('reached ' + reached + ' ' + String(window.origin), '*');"
      + "</script>";
  });
  assert.deepEqual(await host.waitFor("screenMessage", (p) => p.data === "AAEC", since), { channel: 3, slot: 5, data: "AAEC" });
  const reached = await host.waitFor("screenMessage", (p) => atob(p.data).startsWith("reached "), since);
  assert.equal(atob(reached.data), "reached no null");

  // From the plugin: each text decoded into the frame, which echoes it back.
  const echoed = host.mark();
  host.emit("screenMessages", { channel: 3, slot: 5, messages: ["Zm9v", "not base64!", "Zm9vYmFy"] });
  await host.waitFor("screenMessage", (p) => p.data === "Zm9vYmFy", echoed);
  assert.deepEqual(host.of("screenMessage", echoed).map((p) => p.data), ["Zm9v", "Zm9vYmFy"]);
  assert.deepEqual(page.errors.filter((e) => !e.includes("404")), [], "the screen's own file isn't served here");
  await page.close();
});
