// Torka's store inside the Browser: what the maker publishes ("torkaContent"),
// previews ("contentPreview", "contentPreviewing"), installs with their
// progress ("contentInstall", "contentProgress", "contentResult") and opening
// what was installed ("contentOpen"). Every text of an item goes in as text;
// the bold and italic marks of a description become text in <strong>/<em>.
(function () {
  "use strict";
  const { el } = Hub;
  const kinds = [["all", "All"], ["loop", "Loops"], ["sample", "Samples"], ["song", "Songs"], ["plugin", "Plugins"]];
  const kindNames = { loop: "Loop", sample: "Sample", song: "Song", plugin: "Plugin" };

  let content = null;             // the last "torkaContent"
  const progress = new Map();     // id -> { fraction, text }
  const failures = new Map();     // id -> the last install's failure
  let previewId = "", previewFile = "";
  let listed = false;
  let pane = null, ui = null;
  let kind = "all";

  // A description's text with **bold** and *italic* runs, as nodes.
  function richText(text) {
    const paragraphs = String(text || "").split(/\n{2,}/);
    return paragraphs.filter((p) => p.trim()).map((p) => {
      const node = el("p", { class: "store-description" });
      const parts = p.split(/(\*\*[^*\n]+\*\*|\*[^*\n]+\*|_[^_\n]+_)/);
      for (const part of parts) {
        if (!part) continue;
        if (/^\*\*[^*]+\*\*$/.test(part)) node.append(el("strong", { text: part.slice(2, -2) }));
        else if (/^\*[^*]+\*$/.test(part) || /^_[^_]+_$/.test(part)) node.append(el("em", { text: part.slice(1, -1) }));
        else node.append(document.createTextNode(part));
      }
      return node;
    });
  }

  function items() {
    const all = content && Array.isArray(content.items) ? content.items : [];
    return all.filter((item) => item && typeof item === "object" && String(item.kind) !== "miditool");
  }

  function shown() {
    const words = ui.search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    return items().filter((item) => {
      if (kind !== "all" && String(item.kind) !== kind) return false;
      if (!words.length) return true;
      const text = [item.title, item.description, item.key, item.kind].concat(Array.isArray(item.tags) ? item.tags : []).join(" ").toLowerCase();
      return words.every((w) => text.includes(w));
    });
  }

  function metaText(item) {
    const facts = [];
    if (Number(item.bpm) > 0) facts.push(Math.round(Number(item.bpm) * 100) / 100 + " BPM");
    if (item.key) facts.push(String(item.key));
    if (Number(item.size) > 0) facts.push(Hub.browser.sizeText(item.size));
    if (item.version) facts.push("v" + String(item.version));
    return facts.join(" · ");
  }

  function open(item) {
    if (String(item.kind) !== "song") Hub.browser.showTab("files");
    Hub.send("contentOpen", { id: String(item.id) });
  }

  function card(item) {
    const id = String(item.id);
    const busy = progress.get(id);
    const previewing = previewId === id;
    const buttons = el("div", { class: "store-buttons" });
    const add = (label, name, run, primary) => {
      const b = el("button", { class: "store-" + name + (primary ? " primary" : ""), text: label, dataset: { action: name }, disabled: !!busy });
      b.addEventListener("click", run);
      buttons.append(b);
      return b;
    };
    if (String(item.kind) !== "plugin" && String(item.kind) !== "miditool") {
      const b = add(previewing ? "■ Stop" : "▶ Preview", "preview", () => {
        if (previewId === id) Hub.send("stopPreview");
        else Hub.send("contentPreview", { id });
      });
      b.disabled = false;
      b.classList.toggle("on", previewing);
    }
    const install = () => {
      failures.delete(id);
      progress.set(id, { fraction: 0, text: "Starting…" });
      drawItem(id);
      Hub.send("contentInstall", { id });
    };
    if (!item.installed) add("Install", "install", install, true);
    else {
      if (item.update) add("Update", "install", install, true);
      add(String(item.kind) === "song" ? "Open" : "Show", "open", () => open(item), !item.update);
    }
    const node = el("article", { class: "store-item kind-" + String(item.kind || "") + (item.installed ? " installed" : "") + (previewing ? " previewing" : ""), dataset: { id } },
      el("div", { class: "store-head" },
        el("span", { class: "store-title", text: String(item.title || "Untitled") }),
        el("span", { class: "store-kind", text: kindNames[item.kind] || String(item.kind || "") }),
        item.installed ? el("span", { class: "store-installed", text: item.update ? "Update" : "Installed" }) : null),
      el("div", { class: "store-meta", text: metaText(item) }),
      richText(item.description),
      Array.isArray(item.tags) && item.tags.length ? el("div", { class: "store-tags" }, item.tags.map((t) => el("span", { class: "store-tag", text: String(t) }))) : null,
      busy ? el("div", { class: "store-progress" },
        el("div", { class: "scan-bar" }, (() => { const f = el("div", { class: "scan-fill" }); f.style.width = Math.round(Math.max(0, Math.min(1, Number(busy.fraction) || 0)) * 100) + "%"; return f; })()),
        el("div", { class: "store-progress-text", text: String(busy.text || "") })) : null,
      failures.has(id) ? el("div", { class: "store-error", text: failures.get(id) }) : null,
      buttons);
    return node;
  }

  function draw() {
    if (!ui) return;
    for (const b of ui.kinds.children) b.classList.toggle("on", b.dataset.kind === kind);
    const list = shown();
    ui.list.replaceChildren(...list.map(card));
    const error = content ? String(content.error || "") : "";
    ui.error.hidden = !error;
    ui.error.textContent = error;
    ui.empty.hidden = !content || list.length > 0 || !!error;
    ui.empty.textContent = items().length ? "Nothing matches." : "The store has nothing here yet.";
    ui.loading.hidden = !!content;
  }

  // One item's card drawn again in its place, for the events that touch one item.
  function drawItem(id) {
    if (!ui) return;
    const old = Array.from(ui.list.children).find((n) => n.dataset.id === id);
    const item = items().find((i) => String(i.id) === id);
    if (old && item) old.replaceWith(card(item));
  }

  function list() {
    listed = true;
    Hub.send("contentList");
  }

  function build() {
    if (pane) return;
    pane = Hub.browser.storePane();
    const search = el("input", { class: "store-search", type: "search", placeholder: "Search the store", "aria-label": "Search the store" });
    search.addEventListener("input", draw);
    const refresh = el("button", { class: "store-refresh", text: "↻", title: "Ask the store again" });
    refresh.addEventListener("click", list);
    const kindRow = el("div", { class: "store-kinds" }, kinds.map(([name, label]) => {
      const b = el("button", { class: "store-kind-filter", text: label, dataset: { kind: name } });
      b.addEventListener("click", () => { kind = name; draw(); });
      return b;
    }));
    ui = {
      search, kinds: kindRow,
      list: el("div", { class: "store-list" }),
      error: el("div", { class: "store-error store-list-error", hidden: true }),
      empty: el("p", { class: "empty", hidden: true }),
      loading: el("p", { class: "empty store-loading", text: "Asking Torka's store…" }),
    };
    pane.append(el("div", { class: "browser-toolbar" }, search, refresh), kindRow, ui.error, ui.loading, ui.empty, ui.list);
    draw();
  }

  Hub.on("ready", build);

  Hub.on("browserTab", (shownTab) => {
    if (shownTab && shownTab.tab === "store" && !listed) list();
  });

  Hub.on("torkaContent", (next) => {
    content = next && typeof next === "object" ? next : { items: [], error: "" };
    // An install the program no longer reports as running ends its bar.
    for (const id of Array.from(progress.keys())) {
      const item = items().find((i) => String(i.id) === id);
      if (!item) progress.delete(id);
    }
    draw();
  });

  Hub.on("contentProgress", (p) => {
    if (!p || p.id === undefined) return;
    progress.set(String(p.id), { fraction: Number(p.fraction) || 0, text: String(p.text || "") });
    drawItem(String(p.id));
  });

  Hub.on("contentResult", (result) => {
    if (!result || result.id === undefined) return;
    const id = String(result.id);
    const item = items().find((i) => String(i.id) === id);
    const title = String(result.title || (item && item.title) || "");
    if (result.kind !== undefined) progress.delete(id);
    if (result.ok) {
      failures.delete(id);
      Hub.toast(title ? "Installed " + title + "." : "Installed.");
    } else {
      const error = String(result.error || "");
      if (result.kind !== undefined) failures.set(id, error);
      if (error) Hub.toast(error, "notice");
    }
    drawItem(id);
  });

  Hub.on("contentPreviewing", (p) => {
    if (!p) return;
    const before = previewId;
    previewId = String(p.id || "");
    previewFile = String(p.file || "");
    drawItem(before);
    drawItem(previewId);
  });

  Hub.on("status", (status) => {
    if (!previewId || !status) return;
    const now = typeof status.previewing === "string" ? status.previewing : "";
    if (now !== previewFile) {
      const before = previewId;
      previewId = "";
      previewFile = "";
      drawItem(before);
    }
  });

  Hub.content = { items, richText };
})();
