// The settings window's phone-remote and voice panes: the remote's switch and
// pairing key, its QR code read back by a real decoder, and voice control.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { PageHost } from "./page-host.mjs";

let host;
let folder;
before(async () => { host = await PageHost.start(); folder = mkdtempSync(path.join(tmpdir(), "velmor-remote-")); });
after(async () => { await host.stop(); rmSync(folder, { recursive: true, force: true }); });

function remoteState(overrides = {}) {
  return Object.assign({
    offered: true, enabled: true, why: "", connected: false, problem: "", url: "https://torka.example/velmor",
    email: "ana@example.com", localUrl: "", localProblem: "", localSeen: false,
  }, overrides);
}

async function decodeQr(page, name, where = ".dialog.settings") {
  const file = path.join(folder, name);
  await page.locator(where + " .remote-qr").screenshot({ path: file });
  return execFileSync("zbarimg", ["--raw", "-q", file], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
}

test("the phone remote's pane: its QR code holds the page's address and nothing else", async () => {
  const page = await host.open();
  const first = "http://192.168.1.20:51234/?k=3f9a0c7e1b2d4f6a8c0e2b4d6f8a1c3e";
  host.emit("remoteState", remoteState({ localUrl: first }));
  await page.click("#menubar button[data-menu='file']");
  await page.click(".menu-item[data-command='settings']");
  await page.locator(".settings-tab[data-pane='remote']").click();
  const pane = page.locator(".dialog.settings");
  await pane.locator(".remote-qr").waitFor();
  assert.equal(await decodeQr(page, "first.png"), first);
  assert.equal(await pane.locator(".remote-seen").textContent(), "No phone yet.");

  // A new key is asked for only after a warning; it gives a new address and a new code.
  const since = host.mark();
  await pane.locator(".remote-new-key").click();
  await page.locator(".dialog.remote-new-key button[data-action='cancel']").click();
  await pane.locator(".remote-new-key").click();
  await page.locator(".dialog.remote-new-key button[data-action='newKey']").click();
  assert.deepEqual(await host.waitFor("remoteSettings", () => true, since), { newKey: true });
  assert.equal(host.of("remoteSettings", since).length, 1, "the cancelled warning sent nothing");
  const second = "http://10.0.0.7:40001/?k=aa55aa55aa55aa55aa55aa55aa55aa55";
  host.emit("remoteState", remoteState({ localUrl: second, localSeen: true }));
  await page.waitForFunction((u) => document.querySelector(".settings .remote-url").textContent === u, second);
  assert.equal(await decodeQr(page, "second.png"), second);
  assert.equal(await pane.locator(".remote-seen").textContent(), "A phone is connected.");

  // The AI panel, where the phone's page sends its user, shows the same code.
  await page.locator(".dialog.settings button[data-action='close']").click();
  await page.evaluate(() => Hub.run("toggleAi"));
  await page.locator(".ai-phone summary").click();
  assert.equal(await decodeQr(page, "panel.png", ".ai-phone"), second);
  await page.evaluate(() => Hub.run("settings.remote"));

  await pane.locator("input[name='remoteEnabled']").uncheck();
  assert.deepEqual(await host.waitFor("remoteSettings", (p) => "enabled" in p, since), { enabled: false });
  host.emit("remoteState", remoteState({ enabled: false, localUrl: "" }));
  await page.waitForFunction(() => !document.querySelector(".remote-qr"));
  assert.equal(await pane.locator(".remote-new-key").isDisabled(), true);

  await pane.locator("input[name='remoteEnabled']").check();
  assert.deepEqual(await host.waitFor("remoteSettings", (p) => p.enabled === true, since), { enabled: true });
  host.emit("remoteState", remoteState({ localUrl: "", localProblem: "The phone remote couldn't listen on the network: port in use." }));
  await page.waitForFunction(() => document.querySelector(".settings .remote-seen").textContent.includes("port in use"));
  assert.equal(await page.locator(".remote-qr").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the voice pane asks for the state and says voice control isn't offered", async () => {
  const page = await host.open();
  const since = host.mark();
  await page.evaluate(() => Hub.run("settings.voice"));
  await host.waitFor("voiceSettings", () => true, since);
  host.emit("voiceState", { offered: false, enabled: false, why: "", stage: "off", heard: "", message: "", input: -1, inputs: ["Mic"] });
  const box = page.locator(".voice-state");
  await page.waitForFunction(() => document.querySelector(".voice-state").dataset.offered === "false");
  assert.equal(await box.textContent(), "Voice control isn't offered in this version.");
  await page.close();
});
