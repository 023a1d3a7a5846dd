// The Web Browser studio: the tab strip drawn from the program's tab events,
// the content area reported for the program's browser view, and the user's
// tab actions sent back.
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
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate(() => Hub.send("getSettings", { marker: true }));
  await host.waitFor("getSettings", (p) => p.marker === true, since);
}

async function contentArea(page) {
  return page.evaluate(() => {
    const r = document.querySelector("#web-studio .web-content").getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
  });
}

const names = (page) => page.locator("#web-studio .web-tab .web-tab-name").allTextContents();

test("restored tabs, the view laid over the content area, and the tab actions", async () => {
  const page = await host.open();
  const since = host.mark();
  host.emit("webTabsRestore", { tabs: [
    { id: 1, url: "https://example.org/a", title: "Example <b>A</b>" },
    { id: 2, url: "https://x.test/", title: "" },
  ] });
  await page.waitForFunction(() => document.querySelectorAll("#web-studio .web-tab").length === 2);
  assert.deepEqual(await names(page), ["Example <b>A</b>", "x.test"], "a tab without a title shows its address");
  assert.equal(await page.locator("#web-studio .web-tab b").count(), 0);
  await flush(page);
  assert.deepEqual(host.of("webTabShow", since), [], "nothing is shown while another studio is in front");

  // The Web Browser in front: the current tab's view covers the content area.
  let shown = await sends(page, () => page.selectOption("#studio-select", "web"), "webTabShow");
  assert.deepEqual(shown, Object.assign({ id: 1 }, await contentArea(page)));
  assert.ok(shown.width > 600 && shown.height > 300, JSON.stringify(shown));
  assert.equal(await page.inputValue("#web-studio .web-address"), "https://example.org/a");

  shown = await sends(page, () => page.click("#web-studio .web-tab[data-id='2']"), "webTabShow");
  assert.equal(shown.id, 2);
  shown = await sends(page, () => page.setViewportSize({ width: 1100, height: 700 }), "webTabShow",
    (p) => p.width !== 0 && p.id === 2);
  assert.deepEqual(shown, Object.assign({ id: 2 }, await contentArea(page)), "a new size is reported");

  // Typed addresses: as they stand, a host name made https, anything else a search.
  const typed = [
    ["http://a.example/x?y=1", "http://a.example/x?y=1"],
    ["example.com/news", "https://example.com/news"],
    ["localhost:8080", "https://localhost:8080"],
    ["velmor mixing tips", "https://duckduckgo.com/?q=velmor%20mixing%20tips"],
    ["javascript:alert(1)", "https://duckduckgo.com/?q=javascript%3Aalert(1)"],
  ];
  for (const [text, url] of typed) {
    await page.fill("#web-studio .web-address", text);
    assert.deepEqual(await sends(page, () => page.press("#web-studio .web-address", "Enter"), "webTabNavigate"), { id: 2, url }, text);
  }
  assert.equal(await page.locator("#web-studio .web-tab[data-id='2']").getAttribute("class"), "web-tab current loading");

  // The buttons; a loading page's reload button stops it.
  host.emit("webTabState", { id: 2, url: "https://x.test/", title: "X", loading: false, error: "" });
  await page.waitForFunction(() => document.querySelector("#web-studio .web-tab[data-id='2'] .web-tab-name").textContent === "X");
  for (const [button, command] of [["web-back", "back"], ["web-forward", "forward"], ["web-reload", "reload"]]) {
    assert.deepEqual(await sends(page, () => page.click(`#web-studio .${button}`), "webTabCommand"), { id: 2, command }, button);
  }
  host.emit("webTabState", { id: 2, url: "https://x.test/next", title: "X", loading: true, error: "" });
  await page.waitForFunction(() => document.querySelector("#web-studio .web-reload").getAttribute("aria-label") === "Stop");
  assert.deepEqual(await sends(page, () => page.click("#web-studio .web-reload"), "webTabCommand"), { id: 2, command: "stop" });
  host.emit("webTabState", { id: 2, url: "https://x.test/next", title: "X", loading: false, error: "The server <b>x.test</b> didn't answer." });
  await page.waitForFunction(() => document.querySelector("#web-studio .web-status").textContent === "The server <b>x.test</b> didn't answer.");
  assert.equal(await page.inputValue("#web-studio .web-address"), "https://x.test/next");

  // A menu of the page would be covered: the view goes while it is open.
  await sends(page, () => page.click("#menubar [data-menu='file']"), "webTabHide");
  assert.equal((await sends(page, () => page.keyboard.press("Escape"), "webTabShow")).id, 2);

  // Closing: the close button asks, the program's answer takes the tab away.
  assert.deepEqual(await sends(page, () => page.click("#web-studio .web-tab[data-id='1'] .web-tab-close"), "webTabClose"), { id: 1 });
  host.emit("webTabClosed", { id: 1 });
  await page.waitForFunction(() => document.querySelectorAll("#web-studio .web-tab").length === 1);
  assert.deepEqual(await sends(page, () => page.evaluate(() => Hub.run("webCloseTab")), "webTabClose"), { id: 2 });
  host.emit("webTabClosed", { id: 2 });
  await page.waitForSelector("#web-studio .web-empty:not([hidden])");
  assert.deepEqual(await names(page), []);

  // Back to the studio: nothing shown.
  host.emit("webTabsRestore", { tabs: [{ id: 5, url: "https://example.org/", title: "" }] });
  await host.waitFor("webTabShow", (p) => p.id === 5, since);
  await sends(page, () => page.selectOption("#studio-select", "studio"), "webTabHide");
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("a new tab, its quick links, and the internet switch", async () => {
  const page = await host.open();
  assert.deepEqual(await sends(page, () => page.evaluate(() => Hub.run("webNewTab")), "webTabNew"), { url: "" });
  host.emit("webTabOpened", { id: 3, url: "", title: "", activate: true });
  // The tab comes to the front with the Web Browser; with no address there is
  // no view to show, and the quick links show instead.
  await host.waitFor("studioShown", (p) => p.id === "web");
  await page.waitForSelector("#web-studio .web-links:not([hidden])");
  assert.deepEqual(await names(page), ["New Tab"]);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains("web-address")), true);
  const link = page.locator("#web-studio .web-link").first();
  const url = await link.getAttribute("data-url");
  assert.deepEqual(await sends(page, () => link.click(), "webTabNavigate"), { id: 3, url });
  assert.deepEqual(await host.waitFor("webTabShow", (p) => p.id === 3), Object.assign({ id: 3 }, await contentArea(page)));

  // The internet blocked: the view goes, the address can't be typed.
  await sends(page, () => { host.emit("internetBlocked", { blocked: true }); return Promise.resolve(); }, "webTabHide");
  await page.waitForSelector("#web-studio .web-blocked:not([hidden])");
  assert.equal(await page.locator("#web-studio .web-address").isDisabled(), true);
  const since = host.mark();
  await page.evaluate(() => Hub.run("webReload"));
  await flush(page);
  assert.deepEqual(host.of("webTabCommand", since), []);
  assert.equal((await sends(page, () => { host.emit("internetBlocked", { blocked: false }); return Promise.resolve(); }, "webTabShow")).id, 3);

  // A page opened by the program in the background doesn't take the front.
  host.emit("webTabOpened", { id: 4, url: "https://example.net/", title: "", activate: false });
  await page.waitForFunction(() => document.querySelectorAll("#web-studio .web-tab").length === 2);
  assert.equal(await page.evaluate(() => Hub.web.current()), 3);
  assert.deepEqual(page.errors, []);
  await page.close();
});
