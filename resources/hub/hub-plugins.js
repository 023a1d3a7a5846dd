// The Plug-In Manager: the whole plugin library as a table (hidden and
// missing plugins too), showing, hiding and removing plugins, the plugin
// folders and scans, duplicate hiding by format priority, and the files the
// scanner couldn't read or the user removed. Everything comes from "library";
// every change goes out as "pluginManager" or the library's own events.
(function () {
  "use strict";
  const { el } = Hub;
  const formats = ["VST3", "CLAP", "WCLAP", "Velmor"];

  let library = { entries: [] };
  let manager = null;   // { dialog, ... } while the window is open
  const selected = new Set();
  let anchor = -1;
  let sortKey = "name", sortDown = false;
  const columns = [["name", "Name"], ["vendor", "Maker"], ["format", "Format"], ["kind", "Kind"], ["category", "Category"], ["folder", "Group"], ["version", "Version"], ["state", "State"]];

  function keyOf(entry) { return String(entry.file) + "\n" + String(entry.id); }
  function entries() { return Array.isArray(library.entries) ? library.entries.filter((e) => e && typeof e === "object") : []; }

  function kindLabel(kind) {
    return { instrument: "Instrument", effect: "Effect", noteEffect: "Note FX" }[kind] || "";
  }

  function stateText(entry) {
    return entry.missing ? "Missing" : entry.hidden ? "Hidden" : "Shown";
  }

  function shown() {
    const words = manager.search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const filter = manager.filter.value;
    const collator = Hub.browser ? Hub.browser.collator : new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
    const list = entries().filter((e) => {
      if (filter === "shown" && (e.hidden || e.missing)) return false;
      if (filter === "hidden" && !e.hidden) return false;
      if (filter === "missing" && !e.missing) return false;
      if (!words.length) return true;
      const text = [e.name, e.vendor, e.format, e.category, e.folder, e.fileName, kindLabel(e.kind)].join(" ").toLowerCase();
      return words.every((w) => text.includes(w));
    });
    const valueOf = (e) => (sortKey === "state" ? stateText(e) : sortKey === "kind" ? kindLabel(e.kind) : String(e[sortKey] === undefined ? "" : e[sortKey]));
    const direction = sortDown ? -1 : 1;
    list.sort((a, b) => direction * collator.compare(valueOf(a), valueOf(b))
      || collator.compare(String(a.name), String(b.name)) || collator.compare(String(a.format), String(b.format)));
    return list;
  }

  function chosen() {
    return entries().filter((e) => selected.has(keyOf(e)));
  }

  function send(action, extra) {
    Hub.send("pluginManager", Object.assign({ action }, extra || {}));
  }

  function pairs(list) { return list.map((e) => ({ file: String(e.file), id: String(e.id) })); }

  function uniqueFiles(list) {
    const files = [];
    for (const e of list) if (e.file && !files.includes(String(e.file))) files.push(String(e.file));
    return files;
  }

  function click(entry, index, e) {
    const key = keyOf(entry);
    const items = manager.table.items();
    if (e.shiftKey && anchor >= 0) {
      if (!(e.ctrlKey || e.metaKey)) selected.clear();
      const [from, to] = anchor < index ? [anchor, index] : [index, anchor];
      for (let i = from; i <= to; ++i) if (items[i]) selected.add(keyOf(items[i]));
    } else if (e.ctrlKey || e.metaKey) {
      if (selected.has(key)) selected.delete(key); else selected.add(key);
      anchor = index;
    } else {
      selected.clear();
      selected.add(key);
      anchor = index;
    }
    drawSelection();
  }

  function row(entry, index) {
    const key = keyOf(entry);
    const check = el("input", { type: "checkbox", class: "pm-check", "aria-label": "Select " + String(entry.name || "") });
    check.checked = selected.has(key);
    check.addEventListener("click", (e) => {
      e.stopPropagation();
      if (check.checked) selected.add(key); else selected.delete(key);
      anchor = index;
      drawSelection();
    });
    const node = el("div", {
      class: "pm-row" + (selected.has(key) ? " selected" : "") + (entry.hidden ? " hidden-plugin" : "") + (entry.missing ? " missing" : ""),
      role: "row", title: String(entry.file || ""), dataset: { file: String(entry.file || ""), id: String(entry.id || "") },
    },
    check,
    el("span", { class: "pm-name", text: String(entry.name || entry.id || "") }),
    el("span", { class: "pm-vendor", text: String(entry.vendor || "") }),
    el("span", { class: "pm-format", text: String(entry.format || "") }),
    el("span", { class: "pm-kind", text: kindLabel(entry.kind) }),
    el("span", { class: "pm-category", text: String(entry.category || "") }),
    el("span", { class: "pm-folder", text: String(entry.folder || "") }),
    el("span", { class: "pm-version", text: String(entry.version || "") }),
    el("span", { class: "pm-state", text: stateText(entry) }));
    node.addEventListener("click", (e) => click(entry, index, e));
    node.addEventListener("dblclick", () => Hub.send("revealLibraryFile", { file: String(entry.file) }));
    return node;
  }

  function drawSelection() {
    if (!manager) return;
    const list = chosen();
    manager.table.mark();
    manager.selectionText.textContent = list.length ? list.length + " selected" : "";
    manager.show.disabled = !list.some((e) => e.hidden);
    manager.hide.disabled = !list.some((e) => !e.hidden);
    manager.remove.disabled = !list.length;
    manager.reveal.disabled = list.length !== 1;
    const items = manager.table.items();
    manager.all.checked = items.length > 0 && items.every((e) => selected.has(keyOf(e)));
    manager.all.indeterminate = !manager.all.checked && items.some((e) => selected.has(keyOf(e)));
  }

  function drawTable() {
    const list = shown();
    manager.table.set(list);
    const total = entries().length;
    const hidden = entries().filter((e) => e.hidden).length;
    const missing = entries().filter((e) => e.missing).length;
    manager.count.textContent = total + " plugins" + (hidden ? " · " + hidden + " hidden" : "") + (missing ? " · " + missing + " missing" : "")
      + (list.length !== total ? " · " + list.length + " listed" : "");
    manager.empty.hidden = list.length > 0;
    drawSelection();
  }

  function drawFolders() {
    const folders = Array.isArray(library.folders) ? library.folders : [];
    manager.folders.replaceChildren(...(folders.length ? folders.map((folder) => {
      const remove = el("button", { class: "pm-remove-folder", text: "Remove", dataset: { folder: String(folder) } });
      remove.addEventListener("click", () => Hub.send("removeLibraryFolder", { folder: String(folder) }));
      return el("li", {}, el("span", { class: "pm-folder-path", text: String(folder), title: String(folder) }), remove);
    }) : [el("li", { class: "empty", text: "No plugin folders. Plugins added one by one still show." })]));
    const scan = library.scan || {};
    manager.scanText.textContent = scan.active
      ? "Scanning " + (Number(scan.done) || 0) + " of " + (Number(scan.total) || 0) + (scan.current ? ": " + String(scan.current) : "")
      : library.thirdParty === false ? "Outside plugins are off in this run: only Velmor's own, made and store plugins are read." : "";
    for (const b of manager.scanButtons) b.disabled = !!scan.active;
  }

  function drawDuplicates() {
    const order = Array.isArray(library.formatPriority) && library.formatPriority.length ? library.formatPriority.map(String) : formats.slice();
    manager.autoHide.checked = !!library.hideDuplicatesAfterScans;
    manager.priority.replaceChildren(...order.map((format, i) => {
      const up = el("button", { class: "pm-up", text: "↑", title: "Prefer " + format, disabled: i === 0 });
      const down = el("button", { class: "pm-down", text: "↓", title: "Prefer " + format + " less", disabled: i === order.length - 1 });
      const move = (step) => {
        const next = order.slice();
        next.splice(i, 1);
        next.splice(i + step, 0, format);
        send("priority", { formats: next });
      };
      up.addEventListener("click", () => move(-1));
      down.addEventListener("click", () => move(1));
      return el("li", { dataset: { format } }, el("span", { class: "pm-rank", text: String(i + 1) }), el("span", { class: "pm-format-name", text: format }), up, down);
    }));
  }

  function drawBlocked() {
    const blocked = Array.isArray(library.blocked) ? library.blocked : [];
    manager.blockedTab.textContent = blocked.length ? "Blocked (" + blocked.length + ")" : "Blocked";
    manager.reset.disabled = !blocked.length;
    manager.blocked.replaceChildren(...(blocked.length ? blocked.map((item) => {
      const retry = el("button", { class: "pm-unblock", text: item.removed ? "Bring back" : "Try again", dataset: { file: String(item.file || "") } });
      retry.addEventListener("click", () => send("unblock", { files: [String(item.file || "")] }));
      return el("li", { class: item.removed ? "removed" : "failed" },
        el("div", { class: "pm-blocked-text" },
          el("span", { class: "pm-blocked-name", text: String(item.name || item.file || ""), title: String(item.file || "") }),
          el("span", { class: "pm-blocked-reason", text: String(item.reason || "") })),
        retry);
    }) : [el("li", { class: "empty", text: "Every plugin file was read, and none was removed." })]));
  }

  function draw() {
    if (!manager) return;
    drawTable();
    drawFolders();
    drawDuplicates();
    drawBlocked();
  }

  function showPage(name) {
    for (const b of manager.tabs.children) {
      b.classList.toggle("on", b.dataset.page === name);
      b.setAttribute("aria-selected", String(b.dataset.page === name));
    }
    for (const p of manager.pages) p.hidden = p.dataset.page !== name;
    if (name === "plugins") manager.table.redraw();
  }

  function openManager(page) {
    if (manager) { showPage(page || "plugins"); return; }
    const list = Hub.browser.virtualList("pm-table", row, 24, (node, entry) => {
      const on = selected.has(keyOf(entry));
      node.classList.toggle("selected", on);
      const check = node.querySelector(".pm-check");
      if (check) check.checked = on;
    });
    const search = el("input", { class: "pm-search", type: "search", placeholder: "Search", "aria-label": "Search plugins" });
    const filter = el("select", { class: "pm-filter", "aria-label": "Show" },
      el("option", { value: "all", text: "All" }), el("option", { value: "shown", text: "Shown" }),
      el("option", { value: "hidden", text: "Hidden" }), el("option", { value: "missing", text: "Missing" }));
    const all = el("input", { type: "checkbox", class: "pm-all", "aria-label": "Select every listed plugin" });
    const button = (label, name, run) => {
      const b = el("button", { class: "pm-" + name, text: label, dataset: { action: name } });
      b.addEventListener("click", run);
      return b;
    };
    const show = button("Show", "show", () => send("show", { plugins: pairs(chosen().filter((e) => e.hidden)) }));
    const hide = button("Hide", "hide", () => send("hide", { plugins: pairs(chosen().filter((e) => !e.hidden)) }));
    const remove = button("Remove…", "remove", () => {
      const files = uniqueFiles(chosen());
      if (!files.length) return;
      Hub.dialog({
        name: "pm-confirm",
        title: files.length === 1 ? "Remove this plugin file from the Browser?" : "Remove " + files.length + " plugin files from the Browser?",
        content: [el("p", { text: "They stay on the computer, but aren't read again. The Blocked page brings them back." })],
        buttons: [{ label: "Cancel", action: "cancel" }, { label: "Remove", action: "remove", primary: true, run: () => { send("remove", { files }); selected.clear(); } }],
      });
    });
    const reveal = button("Show File", "reveal", () => { const e = chosen()[0]; if (e) Hub.send("revealLibraryFile", { file: String(e.file) }); });
    const selectionText = el("span", { class: "pm-selection" });
    const count = el("div", { class: "pm-count" });
    const empty = el("p", { class: "empty", text: "No plugin matches.", hidden: true });
    search.addEventListener("input", drawTable);
    filter.addEventListener("change", drawTable);
    all.addEventListener("change", () => {
      for (const e of list.items()) { if (all.checked) selected.add(keyOf(e)); else selected.delete(keyOf(e)); }
      drawSelection();
    });
    // A column's title sorts by it; again, the other way round.
    const head = el("div", { class: "pm-row pm-head", role: "row" }, all,
      ...columns.map(([key, title]) => {
        const b = el("button", { class: "pm-sort", text: title, dataset: { sort: key } });
        b.addEventListener("click", () => {
          sortDown = sortKey === key ? !sortDown : false;
          sortKey = key;
          for (const other of head.querySelectorAll(".pm-sort")) other.classList.remove("up", "down");
          b.classList.add(sortDown ? "down" : "up");
          drawTable();
        });
        return b;
      }));
    const pluginsPage = el("div", { class: "pm-page", dataset: { page: "plugins" } },
      el("div", { class: "pm-toolbar" }, search, filter, selectionText, show, hide, remove, reveal),
      head, list.element, empty, count);

    const scanButtons = [
      button("Scan for New Plugins", "scan", () => Hub.send("rescanLibrary", { full: false })),
      button("Rescan Every Plugin", "rescan", () => Hub.send("rescanLibrary", { full: true })),
    ];
    const folders = el("ul", { class: "pm-folders" });
    const scanText = el("div", { class: "pm-scan-state" });
    const foldersPage = el("div", { class: "pm-page", dataset: { page: "folders" }, hidden: true },
      el("h3", { text: "Plugin folders" }), folders,
      el("div", { class: "pm-toolbar" },
        button("Add a Folder…", "addFolder", () => Hub.send("addLibraryFolder")),
        button("Add Plugin Files…", "addFiles", () => Hub.send("addLibraryFiles"))),
      el("h3", { text: "Scans" }), el("div", { class: "pm-toolbar" }, ...scanButtons), scanText);

    const autoHide = el("input", { type: "checkbox", class: "pm-autohide" });
    autoHide.addEventListener("change", () => send("autoHide", { on: autoHide.checked }));
    const priority = el("ol", { class: "pm-priority" });
    const duplicatesPage = el("div", { class: "pm-page", dataset: { page: "duplicates" }, hidden: true },
      el("p", { text: "The same plugin in several formats shows once: the format highest in this list stays, the others are hidden." }),
      priority,
      el("label", { class: "pm-option" }, autoHide, el("span", { text: "Hide duplicates after every scan" })),
      el("div", { class: "pm-toolbar" }, button("Hide Duplicates Now", "hideDuplicates", () => send("hideDuplicates"))));

    const blocked = el("ul", { class: "pm-blocked" });
    const reset = button("Let Every File Back In", "resetBlocklist", () => send("resetBlocklist"));
    const blockedPage = el("div", { class: "pm-page", dataset: { page: "blocked" }, hidden: true },
      el("p", { text: "Files the scanner couldn't read and files removed from the Browser aren't read again until you let them back in." }),
      blocked, el("div", { class: "pm-toolbar" }, reset));

    const tabs = el("div", { class: "pm-tabs", role: "tablist" });
    const pages = [pluginsPage, foldersPage, duplicatesPage, blockedPage];
    let blockedTab = null;
    for (const [name, label] of [["plugins", "Plugins"], ["folders", "Folders & Scans"], ["duplicates", "Duplicates"], ["blocked", "Blocked"]]) {
      const b = el("button", { class: "pm-tab", role: "tab", text: label, dataset: { page: name } });
      b.addEventListener("click", () => showPage(name));
      tabs.append(b);
      if (name === "blocked") blockedTab = b;
    }
    const dialog = Hub.dialog({
      name: "plugin-manager",
      title: "Plug-In Manager",
      content: [tabs, ...pages],
      buttons: [{ label: "Close", action: "close" }],
      onClose: () => { manager = null; selected.clear(); anchor = -1; sortKey = "name"; sortDown = false; },
    });
    manager = { dialog, table: list, search, filter, all, show, hide, remove, reveal, selectionText, count, empty, folders, scanText, scanButtons, autoHide, priority, blocked, reset, tabs, pages, blockedTab };
    showPage(page || "plugins");
    draw();
    search.focus();
  }

  Hub.on("library", (next) => {
    library = next && typeof next === "object" ? next : { entries: [] };
    if (!manager) return;
    const keys = new Set(entries().map(keyOf));
    for (const key of Array.from(selected)) if (!keys.has(key)) selected.delete(key);
    draw();
  });

  Hub.on("pluginScan", (scan) => {
    if (!scan || !manager) return;
    library.scan = { active: scan.state === "running", done: scan.done, total: scan.total, current: scan.current };
    drawFolders();
  });

  Hub.command("pluginManager", () => openManager("plugins"));
  Hub.command("pluginFolders", () => openManager("folders"));
  Hub.command("hideDuplicatePlugins", () => send("hideDuplicates"));

  Hub.plugins = { open: openManager, selected: () => chosen() };
})();
