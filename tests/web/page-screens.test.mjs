// Plugin screens inside the page: a plugin's web page in a frame sandboxed to
// scripts alone, and its bytes to and from the plugin as Base64 texts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, mixTracks } from "./page-host.mjs";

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

test("a screen at an outside address is framed through the program's framing page, loaded afresh for a new address", async () => {
  const page = await host.open();
  const src = () => page.$eval(".plugin-screen iframe", (f) => f.getAttribute("src"));
  host.emit("pluginScreen", screen({ url: "https://ui.example.org/a" }));
  await page.waitForSelector(".plugin-screen iframe");
  const first = await src();
  assert.match(first, /^plugin-frame\/3\/5\?open=\d+$/);

  // The same address again keeps the frame; another one (a data address too) reloads it.
  host.emit("pluginScreen", screen({ url: "https://ui.example.org/a", title: "again" }));
  await page.waitForFunction(() => document.querySelector(".plugin-screen-title").textContent === "again");
  assert.equal(await src(), first);
  host.emit("pluginScreen", screen({ url: "DATA:text/html,<p>hi</p>" }));
  await page.waitForFunction((before) => document.querySelector(".plugin-screen iframe").getAttribute("src") !== before, first);
  assert.match(await src(), /^plugin-frame\/3\/5\?open=\d+$/);

  // Back to one of its own files: framed directly.
  host.emit("pluginScreen", screen());
  await page.waitForFunction(() => document.querySelector(".plugin-screen iframe").getAttribute("src") === "plugin-screen/3/5/index.html");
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

test("a sandboxed screen reaches neither the page's Hub nor the program's socket", async () => {
  const page = await host.open();
  host.emit("pluginScreen", screen());
  await page.waitForSelector(".plugin-screen iframe");
  const socket = await page.evaluate(() => "ws://" + location.host + "/" + location.pathname.split("/")[1] + "/socket");
  const since = host.mark();
  await page.$eval(".plugin-screen iframe", (f, address) => {
    f.srcdoc = "<script>"
      + "let hub = 'none'; try { hub = typeof parent.Hub; } catch (e) { hub = 'blocked'; }"
      + "let send = 'none'; try { parent.Hub.send('pwned', {}); send = 'sent'; } catch (e) { send = 'blocked'; }"
      + "parent.postMessage('hub ' + hub + ' ' + send, '*');"
      + "try { const s = new WebSocket(" + JSON.stringify(address) + ");"
      + "  s.onopen = () => { s.send(JSON.stringify({ id: 'pwned', payload: {} })); parent.postMessage('socket open', '*'); };"
      + "  s.onclose = () => parent.postMessage('socket closed', '*');"
      + "} catch (e) { parent.postMessage('socket closed', '*'); }"
      + "</script>";
  }, socket);
  const hub = await host.waitFor("screenMessage", (p) => atob(p.data).startsWith("hub "), since);
  assert.equal(atob(hub.data), "hub blocked blocked");
  const sock = await host.waitFor("screenMessage", (p) => atob(p.data).startsWith("socket "), since);
  assert.equal(atob(sock.data), "socket closed");
  assert.equal(host.of("pwned", since).length, 0);

  // Only the frame's own window speaks for it: the page posting to itself is no screen message.
  const own = host.mark();
  await page.evaluate(() => window.postMessage("from the page", "*"));
  host.emit("pluginScreen", screen({ channel: 0, slot: 7, url: "plugin-screen/0/7/index.html" }));
  await page.waitForSelector(".plugin-screen[data-channel='0'] iframe");
  await page.$eval(".plugin-screen[data-channel='0'] iframe", (f) => { f.srcdoc = "<script>parent.postMessage('main', '*');</script>"; });
  assert.deepEqual(await host.waitFor("screenMessage", () => true, own), { channel: 0, slot: 7, data: btoa("main") });
  assert.deepEqual(host.of("screenMessage", own).map((p) => atob(p.data)), ["main"]);
  await page.close();
});

test("a plugin window's ON/OFF switch follows the plugin and sends pluginOn", async () => {
  const page = await host.open({ tracks: mixTracks() });
  host.emit("pluginScreen", screen({ channel: 1, slot: 11, title: "Piano - Squeeze", url: "plugin-screen/1/11/index.html" }));
  await page.waitForSelector(".plugin-screen[data-slot='11'] .plugin-onoff");
  assert.equal(await page.textContent(".plugin-screen .plugin-onoff"), "ON");
  let since = host.mark();
  await page.click(".plugin-screen .plugin-onoff");
  assert.deepEqual(await host.waitFor("pluginOn", () => true, since), { channel: 1, slot: 11, on: false });

  const off = mixTracks();
  off.tracks[0].inserts[0].bypass = true;
  off.master.inserts[0].bypass = true;
  host.emit("tracks", off);
  await page.waitForFunction(() => document.querySelector(".plugin-screen .plugin-onoff").textContent === "OFF");
  since = host.mark();
  await page.click(".plugin-screen .plugin-onoff");
  assert.deepEqual(await host.waitFor("pluginOn", () => true, since), { channel: 1, slot: 11, on: true });

  // Main's inserts and a track's instrument have their switch too.
  host.emit("pluginScreen", { channel: 0, slot: 41, title: "Main - Glue", kind: "generic" });
  await page.waitForSelector(".plugin-controls[data-channel='0'] .plugin-onoff");
  assert.equal(await page.textContent(".plugin-controls[data-channel='0'] .plugin-onoff"), "OFF");
  host.emit("pluginScreen", screen({ channel: 1, slot: 0, title: "Piano - Marnox", url: "plugin-screen/1/0/index.html" }));
  await page.waitForSelector(".plugin-screen[data-slot='0'] .plugin-onoff");
  since = host.mark();
  await page.click(".plugin-screen[data-slot='0'] .plugin-onoff");
  assert.deepEqual(await host.waitFor("pluginOn", () => true, since), { channel: 1, slot: 0, on: false });
  await page.close();
});

test("generic controls: a slider per parameter from pluginParams, each move a setParam", async () => {
  const page = await host.open({ tracks: null });
  const list = [
    { index: 0, id: 100, name: "<b>Size</b>", min: 0, max: 1, value: 0.5, text: "50 %", stepped: false, readOnly: false },
    { index: 2, id: 102, name: "Mode", min: 0, max: 3, value: 1, text: "Hall", stepped: true, readOnly: false },
    { index: 3, id: 103, name: "Level out", min: -60, max: 0, value: -12, text: "-12 dB", stepped: false, readOnly: true },
  ];
  host.emit("pluginParams", { params: { "p31.1": list } });
  host.emit("tracks", mixTracks());
  await page.waitForFunction(() => Hub.state.tracks !== null);
  host.emit("pluginScreen", { channel: 3, slot: 31, title: "Reverb - Nimbrel 5", kind: "generic" });
  await page.waitForSelector(".plugin-controls .param-row");
  assert.equal(await page.locator(".plugin-controls iframe").count(), 0);
  assert.equal(await page.textContent(".plugin-controls .plugin-screen-title"), "Reverb - Nimbrel 5");
  const rows = await page.$$eval(".plugin-controls .param-row", (r) => r.map((n) => {
    const s = n.querySelector("input");
    return [n.querySelector(".param-name").textContent, s.min, s.max, s.step, s.value, s.disabled, n.querySelector(".param-text").textContent];
  }));
  assert.deepEqual(rows, [
    ["<b>Size</b>", "0", "1", "0.001", "0.5", false, "50 %"],
    ["Mode", "0", "3", "1", "1", false, "Hall"],
    ["Level out", "-60", "0", "0.06", "-12", true, "-12 dB"],
  ]);
  assert.equal(await page.locator(".plugin-controls b").count(), 0);

  let since = host.mark();
  await page.locator(".param-row[data-index='2'] input").fill("3");
  assert.deepEqual(await host.waitFor("setParam", () => true, since), { trackId: 3, insertId: 31, index: 2, value: 3 });
  since = host.mark();
  await page.locator(".param-row[data-index='0'] input").fill("0.25");
  assert.deepEqual(await host.waitFor("setParam", () => true, since), { trackId: 3, insertId: 31, index: 0, value: 0.25 });

  // The plugin's answer names the value its own way.
  host.emit("param", { trackId: 3, insertId: 31, index: 0, value: 0.25, text: "25 %" });
  await page.waitForFunction(() => document.querySelector(".param-row[data-index='0'] .param-text").textContent === "25 %");

  // A new list (values changed elsewhere) moves the sliders.
  await page.focus(".plugin-screen-close");
  host.emit("pluginParams", { params: { "p31.2": list.map((p) => p.index === 2 ? { ...p, value: 0, text: "Room" } : p) } });
  const next = mixTracks();
  next.fxChannels[0].inserts[0].paramsKey = "p31.2";
  host.emit("tracks", next);
  await page.waitForFunction(() => document.querySelector(".param-row[data-index='2'] .param-text").textContent === "Room");
  assert.equal(await page.inputValue(".param-row[data-index='2'] input"), "0");

  // The plugin gone: the window says so; closing it tells the program.
  host.emit("tracks", mixTracks({ fxChannels: [] }));
  await page.waitForSelector(".plugin-controls .empty");
  since = host.mark();
  await page.click(".plugin-controls .plugin-screen-close");
  assert.deepEqual(await host.waitFor("closePluginScreen", () => true, since), { channel: 3, slot: 31 });
  assert.equal(await page.locator(".plugin-controls").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});
