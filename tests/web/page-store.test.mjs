// Torka's store in the Browser and the account button: items drawn as text
// from "torkaContent", previews, installs with their progress and results,
// and the account's sign-in states.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, idleStatus, storeContent, storeItem, accountState } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

async function openStore(content = storeContent()) {
  const page = await host.open();
  const since = host.mark();
  await page.evaluate(() => Hub.run("showStore"));
  await host.waitFor("contentList", () => true, since);
  host.emit("torkaContent", content);
  await page.waitForFunction(() => !document.querySelector(".store-loading") || document.querySelector(".store-loading").hidden);
  return page;
}

const item = (id) => `.store-item[data-id='${id}']`;

test("the store tab asks for the list once and draws the items as text, bold and italics from text nodes, MIDI tools left out", async () => {
  const content = storeContent();
  content.items.push(storeItem("z9", "<img src=x onerror=alert(1)>", "sample", { description: "**<b>loud</b>** and *<i>x</i>* <script>y</script>" }));
  const page = await openStore(content);
  const cards = await page.$$eval(".store-item", (n) => n.map((c) => c.dataset.id + "|" + c.querySelector(".store-title").textContent + "|" + c.querySelector(".store-kind").textContent));
  assert.deepEqual(cards, ["a1|Dusty Drums|Loop", "b2|Glass Pad|Sample", "c3|Night Drive|Song", "d4|Fuzz Box|Plugin", "z9|<img src=x onerror=alert(1)>|Sample"]);
  assert.equal(await page.$$eval(".store-pane img, .store-pane script, .store-pane b, .store-pane i", (n) => n.length), 0);
  const rich = await page.$eval(`${item("z9")} .store-description`, (p) => Array.from(p.childNodes).map((n) => (n.nodeName === "#text" ? "" : n.nodeName + ":") + n.textContent));
  assert.deepEqual(rich, ["STRONG:<b>loud</b>", " and ", "EM:<i>x</i>", " <script>y</script>"]);
  assert.equal(await page.textContent(`${item("a1")} .store-meta`), "120 BPM · 3.2 MB · v1");
  assert.deepEqual(await page.$$eval(`${item("a1")} .store-description`, (n) => n.map((p) => p.innerHTML)), ["Warm <strong>tape</strong> drums with <em>swing</em>.", "Recorded live."]);

  // The buttons follow what is installed.
  const buttons = await page.$$eval(".store-item", (n) => n.map((c) => Array.from(c.querySelectorAll(".store-buttons button")).map((b) => b.dataset.action).join(",")));
  assert.deepEqual(buttons, ["preview,open", "preview,install", "preview,install,open", "install", "preview,install"]);

  // Kinds and search narrow the list; going back to the tab doesn't ask again.
  await page.click(".store-kind-filter[data-kind='song']");
  await page.waitForFunction(() => document.querySelectorAll(".store-item").length === 1);
  await page.click(".store-kind-filter[data-kind='all']");
  await page.fill(".store-search", "tape");
  await page.waitForFunction(() => document.querySelectorAll(".store-item").length === 1);
  const since = host.mark();
  await page.click(".browser-tab[data-tab='plugins']");
  await page.click(".browser-tab[data-tab='store']");
  await page.click(".store-refresh");
  await host.waitFor("contentList", () => true, since);
  assert.equal(host.of("contentList", since).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the store's error and a store that isn't set up show their sentence", async () => {
  const page = await openStore({ items: [], error: "Torka's content isn't set up in this build yet.", configured: false });
  assert.equal(await page.textContent(".store-list-error"), "Torka's content isn't set up in this build yet.");
  assert.equal(await page.isVisible(".store-pane .empty:not(.store-loading)"), false);
  host.emit("torkaContent", storeContent({ error: "No connection." }));
  await page.waitForSelector(item("a1"));
  assert.equal(await page.textContent(".store-list-error"), "No connection.");
  await page.close();
});

test("an install shows its progress, ends with its result, and a failure stays on its item", async () => {
  const page = await openStore();
  let since = host.mark();
  await page.click(`${item("b2")} .store-install`);
  assert.deepEqual(await host.waitFor("contentInstall", () => true, since), { id: "b2" });
  host.emit("contentProgress", { id: "b2", fraction: 0.25, text: "Downloading <1 MB>" });
  await page.waitForFunction(() => document.querySelector(".store-item[data-id='b2'] .store-progress-text")?.textContent === "Downloading <1 MB>");
  assert.equal(await page.$eval(`${item("b2")} .scan-fill`, (f) => f.style.width), "25%");
  assert.equal(await page.$eval(`${item("b2")} .store-install`, (b) => b.disabled), true);

  host.emit("contentResult", { id: "b2", ok: true, error: "", kind: "sample", title: "Glass Pad" });
  host.emit("torkaContent", storeContent({ items: storeContent().items.map((i) => (i.id === "b2" ? Object.assign({}, i, { installed: true, path: "/c/Glass Pad.wav" }) : i)) }));
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".toast")).some((t) => t.textContent === "Installed Glass Pad."));
  await page.waitForSelector(`${item("b2")} .store-open`);
  assert.equal(await page.$(`${item("b2")} .store-progress`), null);

  since = host.mark();
  await page.click(`${item("d4")} .store-install`);
  await host.waitFor("contentInstall", (p) => p.id === "d4", since);
  host.emit("contentResult", { id: "d4", ok: false, error: "The download failed.", kind: "plugin", title: "Fuzz Box" });
  await page.waitForFunction(() => document.querySelector(".store-item[data-id='d4'] .store-error")?.textContent === "The download failed.");
  assert.equal(await page.$eval(`${item("d4")} .store-install`, (b) => b.disabled), false);
  await page.close();
});

test("opening a song asks for it, other kinds go to the files tab first; previews follow what plays", async () => {
  const page = await openStore();
  let since = host.mark();
  await page.click(`${item("c3")} .store-open`);
  assert.deepEqual(await host.waitFor("contentOpen", () => true, since), { id: "c3" });
  assert.equal(await page.isVisible(".store-pane"), true);
  since = host.mark();
  await page.click(`${item("a1")} .store-open`);
  assert.deepEqual(await host.waitFor("contentOpen", () => true, since), { id: "a1" });
  await page.waitForSelector(".files-pane:not([hidden])");
  await page.click(".browser-tab[data-tab='store']");

  since = host.mark();
  await page.click(`${item("a1")} .store-preview`);
  assert.deepEqual(await host.waitFor("contentPreview", () => true, since), { id: "a1" });
  host.emit("contentPreviewing", { id: "a1", file: "/p/Previews/a1.ogg" });
  host.emit("status", idleStatus({}, { previewing: "/p/Previews/a1.ogg" }));
  await page.waitForSelector(`${item("a1")}.previewing .store-preview.on`);
  since = host.mark();
  await page.click(`${item("a1")} .store-preview`);
  await host.waitFor("stopPreview", () => true, since);
  host.emit("status", idleStatus());
  await page.waitForSelector(`${item("a1")}:not(.previewing)`);

  // A preview that can't play says why.
  host.emit("contentResult", { id: "b2", ok: false, error: "Couldn't play the preview." });
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".toast")).some((t) => t.textContent === "Couldn't play the preview."));
  assert.equal(await page.$(`${item("b2")} .store-error`), null);
  await page.close();
});

test("the account button follows the account's states, and the window sends sign-in, cancel, sign-out, buy and check", async () => {
  const page = await host.open();
  const states = [
    [accountState(), "Sign in", "status-online"],
    [accountState({ busy: true }), "Opening…", "busy"],
    [accountState({ waiting: true }), "Waiting for sign-in…", "waiting"],
    [accountState({ signedIn: true, email: "<b>ana</b>@example.com", credits: 42 }), "<b>ana</b>@example.com · 42 credits", "signed-in"],
    [accountState({ signedIn: true, email: "ana@example.com", credits: -1 }), "ana@example.com", "signed-in"],
    [accountState({ configured: false, siteAvailable: false, status: "notSetUp", statusText: "Not set up" }), "Account", "status-notSetUp"],
  ];
  for (const [state, text, cls] of states) {
    host.emit("account", state);
    await page.waitForFunction(([t, c]) => {
      const b = document.querySelector(".account-button");
      return b && b.textContent === t && b.classList.contains(c);
    }, [text, cls]);
  }

  host.emit("account", accountState({ lastEmail: "ana@example.com" }));
  await page.waitForFunction(() => document.querySelector(".account-button").textContent === "Sign in");
  await page.click(".account-button");
  await page.waitForSelector(".account-window .account-email");
  assert.equal(await page.inputValue(".account-email"), "ana@example.com");
  await page.fill(".account-email", "bo@example.com");
  let since = host.mark();
  await page.click(".account-window .account-signin");
  assert.deepEqual(await host.waitFor("accountSignIn", () => true, since), { email: "bo@example.com", buy: false });
  // Enter in the e-mail field signs in too, with what was typed kept across redraws.
  host.emit("account", accountState({ lastEmail: "ana@example.com", statusText: "Online again" }));
  await page.waitForFunction(() => document.querySelector(".account-status").textContent === "Online again");
  assert.equal(await page.inputValue(".account-email"), "bo@example.com");
  since = host.mark();
  await page.press(".account-email", "Enter");
  assert.deepEqual(await host.waitFor("accountSignIn", () => true, since), { email: "bo@example.com", buy: false });

  // A build without accounts can't sign in or buy from here.
  host.emit("account", accountState({ configured: false }));
  await page.waitForSelector(".account-window .account-note");
  assert.deepEqual(await page.$$eval(".account-window .account-actions button", (n) => n.map((b) => b.dataset.action + ":" + b.disabled)),
    ["signin:true", "buy:true", "check:false"]);

  host.emit("account", accountState({ waiting: true }));
  await page.waitForSelector(".account-window .account-cancel");
  since = host.mark();
  await page.click(".account-window .account-cancel");
  await host.waitFor("accountSignInCancel", () => true, since);

  host.emit("account", accountState({ signedIn: true, email: "bo@example.com", credits: 7 }));
  await page.waitForSelector(".account-window .account-signout");
  assert.equal(await page.textContent(".account-credits"), "7 credits");
  for (const [button, id] of [[".account-buy", "accountBuy"], [".account-check", "accountCheck"], [".account-signout", "accountSignOut"]]) {
    since = host.mark();
    await page.click(`.account-window ${button}`);
    await host.waitFor(id, () => true, since);
  }

  // The window shows a message and an error itself; with it closed they are toasts.
  host.emit("account", accountState({ message: "Signed out. Your credits stay with your account." }));
  await page.waitForFunction(() => document.querySelector(".account-message")?.textContent === "Signed out. Your credits stay with your account.");
  await page.click(".account-window button[data-action='close']");
  host.emit("account", accountState({ error: "The internet is blocked (the switch at the top left). Turn it off to sign in." }));
  await page.waitForFunction(() => Array.from(document.querySelectorAll(".toast")).some((t) => t.textContent.startsWith("The internet is blocked")));
  assert.equal(await page.$(".account-window"), null);
  await page.close();
});
