// The update offer: when the program has found a newer release it sends
// "updateAvailable", and this window shows the new version with its news.
// The user gets the update (the release page opens in the system's browser),
// asks again later, or skips this version; closing the window is "later".
(function () {
  "use strict";
  const { el } = Hub;
  let offer = null;
  let box = null;

  Hub.subscribe("updateAvailable");

  // One line of news as text nodes: **bold** and *italic* (or _italic_)
  // become <strong> and <em> around plain text; nothing is read as markup.
  function inline(text) {
    const nodes = [];
    const pattern = /\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|_([^_\s][^_]*)_/g;
    let at = 0;
    for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
      if (m.index > at) nodes.push(document.createTextNode(text.slice(at, m.index)));
      if (m[1] !== undefined) nodes.push(el("strong", { text: m[1] }));
      else nodes.push(el("em", { text: m[2] !== undefined ? m[2] : m[3] }));
      at = m.index + m[0].length;
    }
    if (at < text.length) nodes.push(document.createTextNode(text.slice(at)));
    return nodes;
  }

  // The news: "- " or "* " lines are list items, "#" lines headings, the
  // rest paragraphs; blank lines part them.
  function notesOf(lines) {
    const out = [];
    let list = null;
    for (const raw of Array.isArray(lines) ? lines : []) {
      const line = String(raw === null || raw === undefined ? "" : raw).trim();
      const item = /^[-*•]\s+(.*)$/.exec(line);
      if (item) {
        if (!list) { list = el("ul"); out.push(list); }
        list.append(el("li", {}, inline(item[1])));
        continue;
      }
      list = null;
      if (!line) continue;
      const heading = /^#+\s*(.*)$/.exec(line);
      if (heading) out.push(el("h3", {}, inline(heading[1])));
      else out.push(el("p", {}, inline(line)));
    }
    return out;
  }

  function answer(id, payload) {
    const current = box;
    box = null;
    offer = null;
    Hub.send(id, payload);
    if (current) current.close();
  }

  function show() {
    if (!offer) return false;
    if (box) box.close();
    const version = String(offer.version || "");
    const facts = [];
    if (offer.current) facts.push(`You have ${offer.current}.`);
    if (offer.released) facts.push(`Released ${offer.released}.`);
    const content = [el("p", { class: "update-facts", text: facts.join(" ") })];
    if (offer.important) content.push(el("p", { class: "update-important", text: "This update is important: please install it soon." }));
    const notes = notesOf(offer.notes);
    if (notes.length) content.push(el("div", { class: "update-notes", "aria-label": "What's new" }, notes));
    const page = String(offer.page || "");
    const shown = offer;
    box = Hub.dialog({
      name: "update-offer",
      title: version ? `Velmor ${version} is available` : "A new Velmor is available",
      content,
      buttons: [
        { label: "Skip This Version", action: "skip", run: () => { answer("updateSkip", { version }); return false; } },
        { label: "Later", action: "later", run: () => { answer("updateLater", {}); return false; } },
        { label: "Get the Update", action: "open", primary: true, run: () => { answer("updateOpen", { page }); return false; } },
      ],
      // Closed without an answer (Escape): asked again later.
      onClose: () => {
        if (box && offer === shown) { box = null; offer = null; Hub.send("updateLater", {}); }
      },
    });
    // Enter gets the update; it never skips a version by accident.
    const primary = box.element.querySelector("button.primary");
    if (primary) primary.focus();
    return true;
  }

  Hub.on("updateAvailable", (next) => {
    if (!next || typeof next !== "object" || Array.isArray(next)) return;
    offer = next;
    show();
  });

  Hub.command("updateShow", show);
  Hub.update = { show, notesOf, offer: () => offer };
})();
