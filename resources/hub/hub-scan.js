// Plugin scans: the question at the first start of a run whether outside
// plugins are used ("choosePlugins"), and the scan screen that "pluginScan"
// drives, with its Skip or Cancel ("cancelScan").
//
// The program answers a loaded page with the library and then, when the
// question was answered earlier in this run, with "pluginChoice"; by the time
// the first tracks come it has said all it will. So a page that got the
// library but no choice before its first tracks asks the question.
(function () {
  "use strict";
  const { el } = Hub;

  let sawLibrary = false;
  let choiceKnown = false;
  let decided = false;
  let question = null;   // the question's card
  let screen = null;     // the start-up scan's overlay
  let card = null;       // a later scan's small card
  let last = null;       // the last "pluginScan"

  function closeQuestion() {
    if (question) { question.remove(); question = null; }
  }

  function answer(thirdParty) {
    closeQuestion();
    choiceKnown = true;
    Hub.send("choosePlugins", { thirdParty });
    if (thirdParty) showScreen({ state: "running", startup: true, total: 0, done: 0, current: "", found: 0, problems: [] });
  }

  // The question waits in a corner card rather than over the page, so the
  // start page and the studio stay usable until it is answered.
  function ask() {
    if (question) return;
    const later = el("button", { class: "scan-later", text: "Not now", dataset: { action: "no" } });
    const load = el("button", { class: "primary scan-load", text: "Load them", dataset: { action: "yes" } });
    later.addEventListener("click", () => answer(false));
    load.addEventListener("click", () => answer(true));
    question = el("div", { class: "scan-box scan-question", role: "dialog", "aria-label": "Load your third-party plugins?" },
      el("h1", { text: "Load your third-party plugins?" }),
      el("p", { text: "Velmor can offer the VST3 and CLAP plugins installed on this computer in its Browser. The first time, each one is read on its own, so a plugin that fails can't take Velmor down." }),
      el("p", { class: "scan-note", text: "Without them you have Velmor's own instruments and effects, the plugins you made, and the ones from Torka's store. The Plug-In Manager can scan later." }),
      el("div", { class: "scan-buttons" }, later, load));
    question.addEventListener("keydown", (e) => {
      if (e.key === "Escape") { e.stopPropagation(); answer(false); }
      else keepButtonKeys(e);
    });
    document.body.append(question);
  }

  // Enter and Space on a focused button press it, not the studio's key commands.
  function keepButtonKeys(e) {
    if ((e.key === "Enter" || e.key === " ") && e.target && e.target.tagName === "BUTTON") e.stopPropagation();
  }

  function bar(fraction) {
    const fill = el("div", { class: "scan-fill" });
    fill.style.width = Math.round(Math.max(0, Math.min(1, fraction)) * 100) + "%";
    return el("div", { class: "scan-bar", role: "progressbar", "aria-valuemin": "0", "aria-valuemax": "100", "aria-valuenow": String(Math.round(fraction * 100)) }, fill);
  }

  function counts(scan) {
    const total = Math.max(0, Number(scan.total) || 0);
    const done = Math.min(total, Math.max(0, Number(scan.done) || 0));
    return { total, done, fraction: total > 0 ? done / total : 0 };
  }

  function foundText(found) {
    const n = Math.max(0, Number(found) || 0);
    return n === 1 ? "1 new plugin found" : n + " new plugins found";
  }

  function problemList(problems) {
    return el("ul", { class: "scan-problems" }, problems.map((p) =>
      el("li", {}, el("span", { class: "scan-problem-name", text: String((p && p.name) || "") }),
        el("span", { class: "scan-problem-error", text: String((p && p.error) || "") }))));
  }

  function closeScreen() {
    if (screen) { screen.remove(); screen = null; }
  }

  // The start-up scan covers the page: nothing can use the plugins before it ends.
  function showScreen(scan) {
    const problems = Array.isArray(scan.problems) ? scan.problems : [];
    const running = scan.state === "running";
    const { total, done, fraction } = counts(scan);
    const box = el("div", { class: "scan-box", role: "dialog", "aria-label": "Reading your plugins" });
    if (running) {
      const skip = el("button", { class: "scan-cancel", text: "Skip", title: "Stop reading; the plugins not read yet are read next time" });
      skip.addEventListener("click", () => { skip.disabled = true; Hub.send("cancelScan"); });
      box.append(el("h1", { text: "Reading your plugins" }), bar(fraction),
        el("div", { class: "scan-counts", text: total ? done + " of " + total + " files · " + foundText(scan.found) : "Looking for plugin files…" }),
        el("div", { class: "scan-current", text: String(scan.current || "") }),
        el("div", { class: "scan-buttons" }, skip));
    } else {
      const ok = el("button", { class: "primary scan-close", text: "Continue" });
      ok.addEventListener("click", closeScreen);
      box.append(el("h1", { text: scan.state === "cancelled" ? "Plugin scan stopped" : "Plugins read" }),
        el("div", { class: "scan-counts", text: foundText(scan.found) + " · " + (Number(scan.plugins) || 0) + " in the Browser" }),
        problems.length ? el("h2", { text: problems.length === 1 ? "1 file couldn't be read" : problems.length + " files couldn't be read" }) : null,
        problems.length ? problemList(problems) : null,
        el("div", { class: "scan-buttons" }, ok));
    }
    if (!screen) {
      screen = el("div", { class: "overlay scan-screen scan-progress" });
      screen.addEventListener("keydown", keepButtonKeys);
      document.body.append(screen);
    }
    screen.replaceChildren(box);
    const button = box.querySelector("button.primary");
    if (button) button.focus();
  }

  function closeCard() {
    if (card) { card.remove(); card = null; }
  }

  // A scan started later keeps the page usable: a small card with its progress.
  function showCard(scan) {
    const { total, done, fraction } = counts(scan);
    if (!card) {
      const cancel = el("button", { class: "scan-cancel", text: "Cancel" });
      cancel.addEventListener("click", () => { cancel.disabled = true; Hub.send("cancelScan"); });
      card = el("div", { class: "scan-card", role: "status" },
        el("div", { class: "scan-card-title", text: "Scanning plugins" }), bar(0),
        el("div", { class: "scan-counts" }), el("div", { class: "scan-current" }), cancel);
      card.addEventListener("keydown", keepButtonKeys);
      document.body.append(card);
    }
    card.querySelector(".scan-bar").replaceWith(bar(fraction));
    card.querySelector(".scan-counts").textContent = total ? done + " of " + total + " · " + foundText(scan.found) : "Looking for plugin files…";
    card.querySelector(".scan-current").textContent = String(scan.current || "");
  }

  Hub.on("library", () => { sawLibrary = true; });

  Hub.on("pluginChoice", () => {
    choiceKnown = true;
    closeQuestion();
  });

  // Only the first tracks of a page load decide; a page that got no library
  // before them is not talking to a program that has a question to ask.
  Hub.on("tracks", () => {
    if (decided) return;
    decided = true;
    if (sawLibrary && !choiceKnown) ask();
  });

  Hub.on("pluginScan", (scan) => {
    if (!scan || typeof scan !== "object") return;
    choiceKnown = true;
    closeQuestion();
    last = scan;
    const running = scan.state === "running";
    if (scan.startup) {
      closeCard();
      if (running || screen) showScreen(scan);
      const problems = Array.isArray(scan.problems) ? scan.problems : [];
      if (!running && !problems.length) closeScreen();
    } else if (running) {
      showCard(scan);
    } else {
      closeCard();
    }
  });

  Hub.command("cancelScan", () => Hub.send("cancelScan"));

  Hub.scan = { ask, last: () => last };
})();
