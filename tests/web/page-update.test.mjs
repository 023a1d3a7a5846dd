// The update offer window: the offer drawn with its news as text, and the
// user's answer sent back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

function offer(overrides = {}) {
  return Object.assign({
    version: "1.1.0", current: "1.0.5", released: "2026-12-01", important: true,
    page: "https://www.torka.app/velmor/releases/1.1.0",
    notes: ["# What's new", "- **Faster** <b>mixing</b>", "- Fixed the *piano roll*", "", "Thanks to _everyone_ <img src=x onerror=alert(1)>."],
  }, overrides);
}

async function sends(page, act, id) {
  const since = host.mark();
  await act();
  return host.waitFor(id, () => true, since);
}

test("the offer shows its version, facts and news as text", async () => {
  const page = await host.open();
  host.emit("updateAvailable", offer());
  const box = page.locator(".dialog.update-offer");
  await box.waitFor();
  assert.equal(await box.locator("h2").textContent(), "Velmor 1.1.0 is available");
  assert.equal(await box.locator(".update-facts").textContent(), "You have 1.0.5. Released 2026-12-01.");
  assert.equal(await box.locator(".update-important").count(), 1);
  const notes = box.locator(".update-notes");
  assert.equal(await notes.locator("h3").textContent(), "What's new");
  assert.deepEqual(await notes.locator("li").allTextContents(), ["Faster <b>mixing</b>", "Fixed the piano roll"]);
  assert.equal(await notes.locator("li strong").textContent(), "Faster");
  assert.equal(await notes.locator("li em").textContent(), "piano roll");
  assert.equal(await notes.locator("p").textContent(), "Thanks to everyone <img src=x onerror=alert(1)>.");
  assert.equal(await notes.locator("p em").textContent(), "everyone");
  assert.equal(await notes.locator("b, img").count(), 0, "nothing of the news is markup");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.action), "open", "Enter gets the update");

  // A plain offer: no warning, no news.
  host.emit("updateAvailable", offer({ version: "1.2.0", important: false, notes: [] }));
  await page.waitForFunction(() => document.querySelector(".dialog.update-offer h2")?.textContent === "Velmor 1.2.0 is available");
  assert.equal(await page.locator(".dialog.update-offer").count(), 1, "a newer offer replaces the shown one");
  assert.equal(await page.locator(".update-important, .update-notes").count(), 0);

  // What isn't an offer shows nothing.
  await page.keyboard.press("Escape");
  for (const bad of [null, [], "1.3.0", 5]) host.emit("updateAvailable", bad);
  await page.evaluate(() => Hub.send("getSettings", {}));
  await host.waitFor("getSettings");
  assert.equal(await page.locator(".dialog.update-offer").count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("each answer sends its event and closes the window", async () => {
  const page = await host.open();
  const cases = [
    ["[data-action='open']", "updateOpen", { page: "https://www.torka.app/velmor/releases/1.1.0" }],
    ["[data-action='skip']", "updateSkip", { version: "1.1.0" }],
    ["[data-action='later']", "updateLater", {}],
    ["Escape", "updateLater", {}],
  ];
  for (const [how, id, payload] of cases) {
    host.emit("updateAvailable", offer());
    await page.locator(".dialog.update-offer").waitFor();
    const act = how === "Escape" ? () => page.keyboard.press("Escape") : () => page.click(`.dialog.update-offer ${how}`);
    assert.deepEqual(await sends(page, act, id), payload, how);
    await page.locator(".dialog.update-offer").waitFor({ state: "detached" });
  }
  // One answer per offer: the later and skip events don't follow an open.
  const since = host.mark();
  host.emit("updateAvailable", offer());
  await page.click(".dialog.update-offer [data-action='open']");
  await page.evaluate(() => Hub.send("getSettings", {}));
  await host.waitFor("getSettings", () => true, since);
  assert.deepEqual(host.events.slice(since).map((e) => e.id).filter((id) => id.startsWith("update")), ["updateOpen"]);
  await page.close();
});
