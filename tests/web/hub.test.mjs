// The real hub page in headless Chromium, over the page bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import readline from "node:readline";

const require = createRequire(process.env.NODE_PATH + "/");
const { chromium } = require("playwright-core");

let server, root, browser;
const lines = [];
const waiters = [];

function waitForLine(predicate, ms = 10000) {
  const found = lines.find(predicate);
  if (found) return Promise.resolve(found);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no such line from the page server")), ms);
    waiters.push({ predicate, resolve: (line) => { clearTimeout(timer); resolve(line); } });
  });
}

before(async () => {
  server = spawn(process.env.VELMOR_PAGE_SERVER, [], { stdio: ["pipe", "pipe", "inherit"] });
  const reader = readline.createInterface({ input: server.stdout });
  reader.on("line", (line) => {
    if (!root) { root = line; return; }
    lines.push(line);
    for (const w of waiters.splice(0)) {
      if (w.predicate(line)) w.resolve(line); else waiters.push(w);
    }
  });
  while (!root) await new Promise((r) => setTimeout(r, 20));
  browser = await chromium.launch({
    executablePath: process.env.VELMOR_CHROMIUM || "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stdin.end();
});

async function openHub() {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.goto(root);
  await page.waitForFunction(() => window.Hub && window.__JUCE__ && window.__JUCE__.backend);
  return { page, errors };
}

test("the page starts, says uiReady, and uiShown once it has drawn with the settings", async () => {
  const { page } = await openHub();
  await waitForLine((l) => l.startsWith("event uiReady"));
  await waitForLine((l) => l.startsWith("event uiShown"));
  await page.close();
});

test("Hub.send reaches the native body and its answer comes back to Hub.on", async () => {
  const { page } = await openHub();
  const answer = await page.evaluate(() => new Promise((resolve) => {
    Hub.subscribe("echoed");
    Hub.on("echoed", (data) => resolve(data));
    Hub.send("echo", { n: 7, text: "hé" });
  }));
  assert.deepEqual(answer, { n: 7, text: "hé" });
  await waitForLine((l) => l.startsWith("event echo ") && l.includes('"n": 7'));
  await page.close();
});

test("a failing handler is reported and the others still run", async () => {
  const { page, errors } = await openHub();
  const ran = await page.evaluate(() => {
    const seen = [];
    Hub.on("x", () => { throw new Error("boom"); });
    Hub.on("x", (d) => seen.push(d));
    Hub.emit("x", 1);
    return seen;
  });
  assert.deepEqual(ran, [1]);
  assert.ok(errors.some((e) => e.includes('Hub: a "x" listener failed')), errors.join("\n"));
  await page.close();
});

test("a sandboxed frame can't open the bridge's socket", async () => {
  const { page } = await openHub();
  const socketAddress = root.replace("http://", "ws://") + "socket";
  const outcome = await page.evaluate((address) => new Promise((resolve) => {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = `<script>
      const ws = new WebSocket(${JSON.stringify(address)});
      ws.onopen = () => parent.postMessage("opened", "*");
      ws.onerror = () => parent.postMessage("refused", "*");
    <\/script>`;
    window.addEventListener("message", (m) => resolve(m.data));
    document.body.appendChild(frame);
    setTimeout(() => resolve("silent"), 5000);
  }), socketAddress);
  assert.notEqual(outcome, "opened");
  await page.close();
});

test("requests without the token are refused", async () => {
  const page = await browser.newPage();
  const url = new URL(root);
  const response = await page.goto(`${url.origin}/index.html`);
  assert.equal(response.status(), 403);
  await page.close();
});
