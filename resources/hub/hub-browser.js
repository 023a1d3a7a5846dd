// The Browser: a panel of the side dock with three tabs. Plugins lists the
// plugin library ("library") with search, kinds and favourites; a plugin goes
// onto a track by a double-click or by dragging it onto the track list.
// Files walks the computer's folders ("folderListing"), tells what an audio
// file holds ("audioFileInfo"), previews it and imports it. The store tab is
// filled by the store's script through Hub.browser.storePane.
(function () {
  "use strict";
  const { el } = Hub;
  const pluginType = "application/x-velmor-plugin";
  const fileType = "application/x-velmor-file";
  const rowHeight = 26;
  const filters = ["all", "instrument", "effect", "noteEffect", "favorites", "recent"];
  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

  let library = { entries: [] };
  let listing = null;
  let fileInfo = null;
  let selectedFile = "";
  let selectedPlugin = "";
  let previewing = "";
  let panel = null;
  let ui = null;
  let tab = "plugins";
  let asked = false;

  // A list that draws only the rows in sight: a spacer as tall as every row
  // together, and the visible rows placed over it. Redrawn at most once a frame.
  // `markRow` updates a drawn row's marks (selection, playing) in place, so a
  // click that selects doesn't replace the row a double-click goes on with.
  function virtualList(className, drawRow, height = rowHeight, markRow = null) {
    const box = el("div", { class: "virtual-list " + className, tabindex: "0", role: "listbox" });
    const spacer = el("div", { class: "virtual-spacer" });
    const rows = el("div", { class: "virtual-rows" });
    spacer.append(rows);
    box.append(spacer);
    let items = [];
    let queued = false;
    let drawnFirst = -1, drawnLast = -1;

    function draw() {
      queued = false;
      const view = box.clientHeight || 400;
      const first = Math.max(0, Math.floor(box.scrollTop / height) - 8);
      const last = Math.min(items.length, Math.ceil((box.scrollTop + view) / height) + 8);
      spacer.style.height = items.length * height + "px";
      rows.style.transform = "translateY(" + first * height + "px)";
      const nodes = [];
      for (let i = first; i < last; ++i) {
        const row = drawRow(items[i], i);
        row.style.height = height + "px";
        row.dataset.index = String(i);
        nodes.push(row);
      }
      rows.replaceChildren(...nodes);
      drawnFirst = first;
      drawnLast = last;
    }
    function redraw() {
      if (queued) return;
      queued = true;
      requestAnimationFrame(draw);
    }
    box.addEventListener("scroll", () => {
      const first = Math.floor(box.scrollTop / height);
      const last = Math.ceil((box.scrollTop + (box.clientHeight || 400)) / height);
      if (first < drawnFirst + 2 || last > drawnLast - 2) redraw();
    });
    // A new size redraws only when rows come into sight that aren't drawn.
    if (typeof ResizeObserver === "function") new ResizeObserver(() => {
      const first = Math.floor(box.scrollTop / height);
      const last = Math.ceil((box.scrollTop + box.clientHeight) / height);
      if (drawnFirst < 0 || first < drawnFirst || Math.min(items.length, last) > drawnLast) redraw();
    }).observe(box);
    return {
      element: box,
      set(list) { items = list; drawnFirst = drawnLast = -1; redraw(); },
      items: () => items,
      redraw,
      drawNow: draw,
      mark() {
        if (!markRow) { redraw(); return; }
        for (const row of rows.children) {
          const item = items[Number(row.dataset.index)];
          if (item !== undefined) markRow(row, item);
        }
      },
      scrollTo(index) {
        const top = index * height, bottom = top + height;
        if (top < box.scrollTop) box.scrollTop = top;
        else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
        redraw();
      },
    };
  }

  function kindLabel(kind) {
    return { instrument: "Instrument", effect: "Effect", noteEffect: "Note FX" }[kind] || "Plugin";
  }

  function keyOf(entry) { return String(entry.file) + "\n" + String(entry.id); }

  function sizeText(bytes) {
    const n = Number(bytes) || 0;
    if (n >= 1048576) return (n / 1048576).toFixed(1) + " MB";
    if (n >= 1024) return Math.round(n / 1024) + " KB";
    return n + " B";
  }

  function timeText(seconds) {
    const s = Math.max(0, Number(seconds) || 0);
    const m = Math.floor(s / 60);
    const rest = s - m * 60;
    return m + ":" + (rest < 10 ? "0" : "") + rest.toFixed(1);
  }

  // ---- plugins --------------------------------------------------------------

  // What the search box and the kind filter leave of the library, by name.
  function shownPlugins() {
    const words = ui.search.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const filter = ui.filter.value;
    const group = ui.group.value;
    const list = [];
    for (const entry of Array.isArray(library.entries) ? library.entries : []) {
      if (!entry || entry.hidden) continue;
      if (group && String(entry.folder) !== group) continue;
      if (filter === "favorites" ? !entry.favorite : filter === "recent" ? !(Number(entry.lastUsed) > 0) : filter !== "all" && entry.kind !== filter) continue;
      if (words.length) {
        const text = (entry._search || (entry._search = [entry.name, entry.vendor, entry.category, entry.format, entry.folder]
          .concat(Array.isArray(entry.features) ? entry.features : []).join(" ").toLowerCase()));
        if (!words.every((w) => text.includes(w))) continue;
      }
      list.push(entry);
    }
    // Recently used: the latest first, at most fifty.
    if (filter === "recent") return list.sort((a, b) => Number(b.lastUsed) - Number(a.lastUsed)).slice(0, 50);
    list.sort((a, b) => (b.favorite - a.favorite) || collator.compare(String(a.name), String(b.name)) || collator.compare(String(a.vendor), String(b.vendor)));
    return list;
  }

  // The groups the library's plugins come in ("Built-in", a plugin folder...).
  function drawGroups() {
    const groups = [];
    for (const entry of Array.isArray(library.entries) ? library.entries : []) {
      if (entry && !entry.hidden && entry.folder && !groups.includes(String(entry.folder))) groups.push(String(entry.folder));
    }
    groups.sort((a, b) => collator.compare(a, b));
    const keep = ui.group.value;
    ui.group.replaceChildren(el("option", { value: "", text: "Every group" }), ...groups.map((g) => el("option", { value: g, text: g })));
    ui.group.value = groups.includes(keep) ? keep : "";
    ui.group.hidden = groups.length < 2;
  }

  function drawPlugins() {
    if (!ui) return;
    const list = shownPlugins();
    ui.plugins.set(list);
    const total = (library.entries || []).filter((e) => e && !e.hidden).length;
    ui.count.textContent = list.length === total ? total + " plugins" : list.length + " of " + total + " plugins";
    ui.pluginsEmpty.hidden = list.length > 0;
    ui.pluginsEmpty.textContent = total ? "No plugin matches." : "No plugins yet. Add plugin files or a folder, or rescan.";
  }

  function setFavorite(entry, favorite) {
    Hub.send("setFavorite", { id: String(entry.id), file: String(entry.file), favorite: !!favorite });
  }

  function selectedTrack() {
    const tracks = Hub.state.tracks || {};
    return Hub.channel(Number(tracks.selected));
  }

  // A plugin onto a track: the program puts an instrument in the instrument's
  // place and an effect at the end of the inserts.
  function loadOnto(entry, trackId) {
    Hub.send("loadPlugin", { trackId: Number(trackId), file: String(entry.file), pluginId: String(entry.id), position: -1, replaceInsertId: 0 });
  }

  function loadPlugin(entry) {
    if (!entry || entry.missing) return;
    const track = selectedTrack();
    if (track) loadOnto(entry, track.id);
    else if (entry.kind === "instrument") Hub.send("addTrack", { kind: "instrument", file: String(entry.file), pluginId: String(entry.id) });
    else Hub.toast("Select a track for " + String(entry.name || "the plugin") + " first.", "notice");
  }

  function pluginMenu(entry, x, y) {
    Hub.showMenu([
      { label: "Load on the Selected Track", run: () => loadPlugin(entry), disabled: !!entry.missing },
      { label: "New Track with It", run: () => Hub.send("addTrack", { kind: "instrument", file: String(entry.file), pluginId: String(entry.id) }), disabled: entry.kind !== "instrument" || !!entry.missing },
      "-",
      { label: entry.favorite ? "Remove from Favourites" : "Add to Favourites", run: () => setFavorite(entry, !entry.favorite) },
      { label: "Show the File", run: () => Hub.send("revealLibraryFile", { file: String(entry.file) }) },
      { label: "Remove from the Browser", run: () => Hub.send("removeLibraryFile", { file: String(entry.file) }) },
      "-",
      { label: "Plug-In Manager…", command: "pluginManager" },
    ], x, y);
  }

  // A plugin made in Velmor's studio shows the picture of its panel, which the
  // program serves by the package's file name.
  function snapshotOf(entry) {
    if (!entry.snapshot) return null;
    const picture = el("img", { class: "plugin-snapshot", alt: "", loading: "lazy", draggable: "false" });
    picture.setAttribute("src", "plugin-snapshot/" + encodeURIComponent(String(entry.snapshot)));
    return picture;
  }

  function pluginRow(entry) {
    const key = keyOf(entry);
    const star = el("button", {
      class: "favorite" + (entry.favorite ? " on" : ""), text: entry.favorite ? "★" : "☆",
      title: entry.favorite ? "Remove from favourites" : "Add to favourites", "aria-pressed": String(!!entry.favorite),
    });
    star.addEventListener("click", (e) => { e.stopPropagation(); setFavorite(entry, !entry.favorite); });
    star.addEventListener("dblclick", (e) => e.stopPropagation());
    const row = el("div", {
      class: "plugin-row kind-" + String(entry.kind || "") + (entry.missing ? " missing" : "") + (key === selectedPlugin ? " selected" : ""),
      role: "option", draggable: entry.missing ? "false" : "true",
      title: String(entry.name || "") + (entry.vendor ? " · " + entry.vendor : "") + (entry.missing ? " (missing)" : "") + "\n" + String(entry.file || ""),
      dataset: { file: String(entry.file || ""), id: String(entry.id || "") },
    },
    star,
    snapshotOf(entry),
    el("span", { class: "plugin-name", text: String(entry.name || entry.id || "") }),
    el("span", { class: "plugin-vendor", text: String(entry.vendor || "") }),
    el("span", { class: "plugin-category", text: String(entry.category || kindLabel(entry.kind)) }),
    el("span", { class: "plugin-format", text: String(entry.format || "") }));
    row.addEventListener("click", () => { selectedPlugin = key; ui.plugins.mark(); });
    row.addEventListener("dblclick", () => loadPlugin(entry));
    row.addEventListener("contextmenu", (e) => { e.preventDefault(); selectedPlugin = key; ui.plugins.mark(); pluginMenu(entry, e.clientX, e.clientY); });
    row.addEventListener("dragstart", (e) => {
      e.dataTransfer.effectAllowed = "copy";
      e.dataTransfer.setData(pluginType, JSON.stringify({ file: entry.file, id: entry.id, kind: entry.kind, name: entry.name }));
      e.dataTransfer.setData("text/plain", String(entry.name || ""));
    });
    return row;
  }

  function moveSelection(list, step) {
    const items = list.items();
    if (!items.length) return null;
    let at = items.findIndex((e) => keyOf(e) === selectedPlugin);
    at = Math.min(items.length - 1, Math.max(0, at < 0 ? 0 : at + step));
    selectedPlugin = keyOf(items[at]);
    list.scrollTo(at);
    list.mark();
    return items[at];
  }

  // ---- files ----------------------------------------------------------------

  function isAudio(file) { return file && !file.video && !file.midi; }

  function fileIcon(item) { return item.folder ? "▸" : item.midi ? "♪" : item.video ? "▶" : "∿"; }

  function drawFiles() {
    if (!ui) return;
    const l = listing || {};
    ui.path.replaceChildren(el("bdi", { text: String(l.path || "") }));
    ui.path.title = String(l.path || "");
    ui.up.disabled = !l.parent;
    const places = Array.isArray(l.places) ? l.places : [];
    ui.places.replaceChildren(el("option", { value: "", text: "Places" }),
      ...places.map((p) => el("option", { value: String(p.path || ""), text: String(p.name || p.path || "") })));
    ui.places.value = "";
    const folders = (Array.isArray(l.folders) ? l.folders : []).map((f) => Object.assign({ folder: true }, f));
    const files = (Array.isArray(l.files) ? l.files : []).slice();
    folders.sort((a, b) => collator.compare(String(a.name), String(b.name)));
    files.sort((a, b) => collator.compare(String(a.name), String(b.name)));
    const items = folders.concat(files);
    ui.files.set(items);
    ui.filesEmpty.hidden = items.length > 0 || !listing;
    drawFileInfo();
  }

  function openFolder(path) { Hub.send("listFolder", { path: String(path || "") }); }

  // A file into the song at the song position: onto the selected track, or
  // with `newTrack` onto a track of its own (the program makes one for track 0).
  function importFile(item, newTrack) {
    const track = newTrack ? null : selectedTrack();
    const transport = (Hub.state.status && Hub.state.status.transport) || {};
    Hub.send("importAudio", { trackId: track ? Number(track.id) : 0, file: String(item.path), start: Math.max(0, Number(transport.ppq) || 0) });
  }

  function fileMenu(item, x, y) {
    const path = String(item.path);
    Hub.showMenu([
      { label: "Import at the Song Position", run: () => importFile(item) },
      { label: "Import on a New Track", run: () => importFile(item, true) },
      "-",
      { label: previewing === path ? "Stop the Preview" : "Preview", run: () => preview(path), disabled: !isAudio(item) },
    ], x, y);
  }

  function selectFile(item) {
    selectedFile = String(item.path);
    fileInfo = null;
    if (isAudio(item)) Hub.send("audioFileInfo", { path: selectedFile });
    ui.files.mark();
    drawFileInfo();
  }

  function preview(path) {
    if (previewing && previewing === path) Hub.send("stopPreview");
    else Hub.send("previewAudio", { path: String(path) });
  }

  function selectedFileItem() {
    return ((listing && listing.files) || []).find((f) => String(f.path) === selectedFile) || null;
  }

  function drawFileInfo() {
    if (!ui) return;
    const item = selectedFileItem();
    ui.info.hidden = !item;
    if (!item) return;
    const facts = [];
    if (item.midi) facts.push("MIDI file");
    else if (item.video) facts.push("Video file");
    else if (fileInfo && fileInfo.path === item.path) {
      if (fileInfo.rate) {
        facts.push(String(fileInfo.format || "Audio"), Math.round(Number(fileInfo.rate)) + " Hz",
          Number(fileInfo.channels) === 1 ? "mono" : Number(fileInfo.channels) === 2 ? "stereo" : Number(fileInfo.channels) + " channels",
          (fileInfo.float ? "float " : "") + Number(fileInfo.bits) + " bit", timeText(fileInfo.length));
      } else facts.push("Can't be read as audio");
    } else facts.push("…");
    facts.push(sizeText(item.size));
    ui.infoName.textContent = String(item.name || "");
    ui.infoFacts.textContent = facts.join(" · ");
    const playing = previewing === String(item.path);
    ui.preview.textContent = playing ? "■ Stop" : "▶ Preview";
    ui.preview.classList.toggle("on", playing);
    ui.preview.disabled = !isAudio(item);
  }

  function fileRow(item) {
    const path = String(item.path || "");
    const row = el("div", {
      class: "file-row" + (item.folder ? " folder" : item.midi ? " midi" : item.video ? " video" : " audio") + (path === selectedFile ? " selected" : "") + (path && path === previewing ? " previewing" : ""),
      role: "option", draggable: item.folder ? "false" : "true", title: path, dataset: { path },
    },
    el("span", { class: "file-icon", text: fileIcon(item) }),
    el("span", { class: "file-name", text: String(item.name || "") }),
    el("span", { class: "file-size", text: item.folder ? "" : sizeText(item.size) }));
    if (item.folder) row.addEventListener("click", () => openFolder(path));
    else {
      row.addEventListener("click", () => selectFile(item));
      row.addEventListener("dblclick", () => importFile(item));
      row.addEventListener("contextmenu", (e) => { e.preventDefault(); selectFile(item); fileMenu(item, e.clientX, e.clientY); });
      row.addEventListener("dragstart", (e) => {
        e.dataTransfer.effectAllowed = "copy";
        e.dataTransfer.setData(fileType, JSON.stringify({ path, name: item.name, midi: !!item.midi, video: !!item.video }));
        e.dataTransfer.setData("text/plain", String(item.name || ""));
      });
    }
    return row;
  }

  // ---- drops on the track list ----------------------------------------------

  function dropped(e) {
    const types = Array.from(e.dataTransfer ? e.dataTransfer.types : []);
    if (types.includes(pluginType)) return { plugin: true };
    if (types.includes(fileType)) return { file: true };
    return null;
  }

  function readDrop(e, type) {
    try { return JSON.parse(e.dataTransfer.getData(type)); } catch (x) { return null; }
  }

  function trackRowAt(target) {
    const row = target && target.closest ? target.closest(".track[data-id]") : null;
    return row && Number(row.dataset.id) > 0 ? row : null;
  }

  function clearDropMark() {
    document.querySelectorAll(".browser-drop").forEach((n) => n.classList.remove("browser-drop"));
  }

  function takeDrops(list) {
    list.addEventListener("dragover", (e) => {
      const kind = dropped(e);
      if (!kind) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
      clearDropMark();
      (trackRowAt(e.target) || list).classList.add("browser-drop");
    });
    list.addEventListener("dragleave", (e) => { if (!list.contains(e.relatedTarget)) clearDropMark(); });
    list.addEventListener("drop", (e) => {
      const kind = dropped(e);
      if (!kind) return;
      e.preventDefault();
      e.stopPropagation();
      clearDropMark();
      const row = trackRowAt(e.target);
      if (kind.plugin) {
        const p = readDrop(e, pluginType);
        if (!p) return;
        if (row) loadOnto({ file: p.file, id: p.id }, Number(row.dataset.id));
        else if (p.kind === "instrument") Hub.send("addTrack", { kind: "instrument", file: String(p.file), pluginId: String(p.id) });
      } else {
        const f = readDrop(e, fileType);
        if (!f) return;
        const transport = (Hub.state.status && Hub.state.status.transport) || {};
        Hub.send("importAudio", { trackId: row ? Number(row.dataset.id) : 0, file: String(f.path), start: Math.max(0, Number(transport.ppq) || 0) });
      }
    });
  }

  // ---- the panel ------------------------------------------------------------

  function build() {
    if (panel) return;
    panel = Hub.dockPanel("browser", "side");
    panel.classList.add("browser-panel");
    const tabs = el("div", { class: "browser-tabs", role: "tablist" });
    const makeTab = (name, label) => {
      const b = el("button", { class: "browser-tab", role: "tab", text: label, dataset: { tab: name } });
      b.addEventListener("click", () => showTab(name));
      tabs.append(b);
    };
    makeTab("plugins", "Plugins");
    makeTab("files", "Files");
    makeTab("store", "Store");
    const close = el("button", { class: "browser-close", text: "×", title: "Close the Browser" });
    close.addEventListener("click", () => Hub.run("toggleBrowser"));
    tabs.append(close);

    // Plugins.
    const search = el("input", { class: "browser-search", type: "search", placeholder: "Search plugins", "aria-label": "Search plugins" });
    const filter = el("select", { class: "browser-filter", "aria-label": "Show" },
      el("option", { value: "all", text: "All" }), el("option", { value: "instrument", text: "Instruments" }),
      el("option", { value: "effect", text: "Effects" }), el("option", { value: "noteEffect", text: "Note FX" }),
      el("option", { value: "favorites", text: "Favourites" }), el("option", { value: "recent", text: "Recently used" }));
    const group = el("select", { class: "browser-group", "aria-label": "Group", hidden: true });
    group.addEventListener("change", drawPlugins);
    const more = el("button", { class: "browser-more", text: "⋯", title: "Plugin library" });
    more.addEventListener("click", (e) => {
      e.stopPropagation();
      const box = more.getBoundingClientRect();
      Hub.showMenu([
        { label: "Add Plugin Files…", command: "addPluginFiles" },
        { label: "Add a Plugin Folder…", command: "addPluginFolder" },
        "-",
        { label: "Scan for New Plugins", command: "scanPlugins" },
        { label: "Rescan Every Plugin", command: "rescanPlugins" },
        "-",
        { label: "Plug-In Manager…", command: "pluginManager" },
      ], box.left, box.bottom);
    });
    const plugins = virtualList("plugin-list", pluginRow, rowHeight, (row, entry) => row.classList.toggle("selected", keyOf(entry) === selectedPlugin));
    const count = el("div", { class: "browser-count" });
    const pluginsEmpty = el("p", { class: "empty", hidden: true });
    const scanLine = el("div", { class: "browser-scan", hidden: true });
    search.addEventListener("input", drawPlugins);
    search.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown") { e.preventDefault(); plugins.element.focus(); moveSelection(plugins, 0); }
      else if (e.key === "Escape" && search.value) { e.stopPropagation(); search.value = ""; drawPlugins(); }
    });
    filter.addEventListener("change", () => {
      (Hub.view.browser || (Hub.view.browser = {})).filter = filter.value;
      drawPlugins();
      Hub.saveView();
    });
    plugins.element.addEventListener("keydown", (e) => {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") { e.preventDefault(); e.stopPropagation(); moveSelection(plugins, e.key === "ArrowDown" ? 1 : -1); }
      else if (e.key === "Enter") {
        e.preventDefault(); e.stopPropagation();
        const entry = plugins.items().find((x) => keyOf(x) === selectedPlugin);
        if (entry) loadPlugin(entry);
      }
    });
    const pluginPane = el("div", { class: "browser-pane plugins-pane", dataset: { pane: "plugins" } },
      el("div", { class: "browser-toolbar" }, search, filter, more), el("div", { class: "browser-toolbar browser-groups" }, group), scanLine, plugins.element, pluginsEmpty, count);

    // Files.
    const up = el("button", { class: "folder-up", text: "↑", title: "Up one folder" });
    up.addEventListener("click", () => { if (listing && listing.parent) openFolder(listing.parent); });
    const places = el("select", { class: "places", "aria-label": "Places" });
    places.addEventListener("change", () => { if (places.value) openFolder(places.value); });
    const choose = el("button", { class: "files-folder", text: "Files folder…", title: "Choose your files folder" });
    choose.addEventListener("click", () => Hub.send("chooseFilesFolder"));
    const path = el("div", { class: "folder-path" });
    const files = virtualList("file-list", fileRow, rowHeight, (row, item) => {
      const path = String(item.path || "");
      row.classList.toggle("selected", path === selectedFile);
      row.classList.toggle("previewing", !!path && path === previewing);
    });
    const filesEmpty = el("p", { class: "empty", text: "No folders or media files here.", hidden: true });
    const infoName = el("div", { class: "file-info-name" });
    const infoFacts = el("div", { class: "file-info-facts" });
    const previewButton = el("button", { class: "file-preview", text: "▶ Preview" });
    previewButton.addEventListener("click", () => { if (selectedFile) preview(selectedFile); });
    const importButton = el("button", { class: "file-import", text: "Import" , title: "Import at the song position" });
    importButton.addEventListener("click", () => { const item = selectedFileItem(); if (item) importFile(item); });
    const info = el("div", { class: "file-info", hidden: true }, infoName, infoFacts, el("div", { class: "file-info-buttons" }, previewButton, importButton));
    files.element.addEventListener("keydown", (e) => {
      const items = files.items();
      let at = items.findIndex((x) => String(x.path) === selectedFile);
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault(); e.stopPropagation();
        at = Math.min(items.length - 1, Math.max(0, at + (e.key === "ArrowDown" ? 1 : -1)));
        const item = items[at];
        if (!item) return;
        if (item.folder) { selectedFile = String(item.path); files.mark(); drawFileInfo(); } else selectFile(item);
        files.scrollTo(at);
      } else if (e.key === "Enter" && at >= 0) {
        e.preventDefault(); e.stopPropagation();
        if (items[at].folder) openFolder(items[at].path); else importFile(items[at]);
      } else if (e.key === "Backspace" && listing && listing.parent) {
        e.preventDefault(); e.stopPropagation(); openFolder(listing.parent);
      } else if (e.key === " " && at >= 0 && isAudio(items[at]) && !items[at].folder) {
        e.preventDefault(); e.stopPropagation(); preview(String(items[at].path));
      }
    });
    const filePane = el("div", { class: "browser-pane files-pane", dataset: { pane: "files" }, hidden: true },
      el("div", { class: "browser-toolbar" }, up, places, choose), path, files.element, filesEmpty, info);

    const storePane = el("div", { class: "browser-pane store-pane", dataset: { pane: "store" }, hidden: true });

    panel.append(tabs, pluginPane, filePane, storePane);
    // Enter and Space on a focused button press it, not the studio's key commands.
    panel.addEventListener("keydown", (e) => {
      if ((e.key === "Enter" || e.key === " ") && e.target && e.target.tagName === "BUTTON") e.stopPropagation();
    });
    ui = { tabs, search, filter, group, plugins, count, pluginsEmpty, scanLine, up, places, path, files, filesEmpty, info, infoName, infoFacts, preview: previewButton, pluginPane, filePane, storePane };
    takeDrops(document.getElementById("track-panel") || document.body);
    const saved = Hub.view.browser || {};
    if (filters.includes(saved.filter)) filter.value = saved.filter;
    showTab(["plugins", "files", "store"].includes(saved.tab) ? saved.tab : "plugins", true);
    drawGroups();
    drawPlugins();
    drawFiles();
    drawScan();
  }

  function showTab(name, quiet) {
    build();
    tab = name;
    for (const b of ui.tabs.querySelectorAll(".browser-tab")) {
      b.classList.toggle("on", b.dataset.tab === name);
      b.setAttribute("aria-selected", String(b.dataset.tab === name));
    }
    ui.pluginPane.hidden = name !== "plugins";
    ui.filePane.hidden = name !== "files";
    ui.storePane.hidden = name !== "store";
    if (name === "files" && !listing && !asked) { asked = true; openFolder(""); }
    if (name === "plugins") ui.plugins.redraw();
    if (name === "files") ui.files.redraw();
    Hub.emit("browserTab", { tab: name });
    if (!quiet) {
      (Hub.view.browser || (Hub.view.browser = {})).tab = name;
      Hub.saveView();
    }
  }

  function show(name) {
    build();
    Hub.showDocked("browser", true);
    if (name) showTab(name);
    else Hub.emit("browserTab", { tab });
    Hub.saveView();
  }

  function drawScan() {
    if (!ui) return;
    const scan = library.scan || {};
    ui.scanLine.hidden = !scan.active;
    if (scan.active) {
      const total = Number(scan.total) || 0;
      ui.scanLine.textContent = "Scanning " + (Number(scan.done) || 0) + " of " + total + (scan.current ? ": " + String(scan.current) : "");
    }
  }

  Hub.on("library", (next) => {
    library = next && typeof next === "object" ? next : { entries: [] };
    if (!Array.isArray(library.entries)) library.entries = [];
    if (library.notice) Hub.toast(String(library.notice), "notice");
    if (ui) { drawGroups(); drawPlugins(); drawScan(); }
  });

  Hub.on("pluginScan", (scan) => {
    if (!scan || !ui) return;
    library.scan = { active: scan.state === "running", done: scan.done, total: scan.total, current: scan.current };
    drawScan();
  });

  Hub.on("folderListing", (next) => {
    if (!next || typeof next !== "object") return;
    const moved = !listing || listing.path !== next.path;
    if (moved) { selectedFile = ""; fileInfo = null; }
    listing = next;
    asked = true;
    if (ui) { drawFiles(); if (moved) ui.files.element.scrollTop = 0; }
  });

  Hub.on("audioFileInfo", (info) => {
    if (!info || String(info.path) !== selectedFile) return;
    fileInfo = info;
    drawFileInfo();
  });

  Hub.on("status", (status) => {
    const now = status && typeof status.previewing === "string" ? status.previewing : "";
    if (now === previewing) return;
    previewing = now;
    if (ui) { ui.files.mark(); drawFileInfo(); }
  });

  // A song's view brings back the Browser's tab and whether it showed.
  Hub.on("view", () => {
    build();
    const saved = Hub.view.browser || {};
    if (filters.includes(saved.filter)) { ui.filter.value = saved.filter; drawPlugins(); }
    if (["plugins", "files", "store"].includes(saved.tab)) showTab(saved.tab, true);
    const docks = Hub.view.docks || {};
    if (docks.side === "browser") Hub.showDocked("browser", true);
    else if (Hub.dockedIn("side") === "browser") Hub.showDocked("browser", false);
  });

  Hub.command("toggleBrowser", () => {
    build();
    Hub.showDocked("browser");
    Hub.saveView();
  });
  Hub.command("showPluginBrowser", () => show("plugins"));
  Hub.command("showFileBrowser", () => show("files"));
  Hub.command("showStore", () => show("store"));
  Hub.command("addPluginFiles", () => Hub.send("addLibraryFiles"));
  Hub.command("addPluginFolder", () => Hub.send("addLibraryFolder"));
  Hub.command("scanPlugins", () => Hub.send("rescanLibrary", { full: false }));
  Hub.command("rescanPlugins", () => Hub.send("rescanLibrary", { full: true }));
  Hub.command("chooseFilesFolder", () => Hub.send("chooseFilesFolder"));
  Hub.command("stopPreview", () => Hub.send("stopPreview"));

  // The Browser's entries in the View menu, after the ones already there.
  const viewMenu = Hub.menus.view;
  const before = viewMenu ? viewMenu.items : () => [];
  Hub.menu("view", viewMenu ? viewMenu.label : "View", () => before().concat([
    "-",
    { label: "Browser", command: "toggleBrowser", checked: Hub.dockedIn("side") === "browser" },
    { label: "Plugins", command: "showPluginBrowser" },
    { label: "Files", command: "showFileBrowser" },
    { label: "Store", command: "showStore" },
    { label: "Plug-In Manager…", command: "pluginManager" },
  ]));

  Hub.on("ready", build);

  Hub.browser = {
    virtualList,
    show,
    showTab,
    tab: () => tab,
    library: () => library,
    storePane: () => { build(); return ui.storePane; },
    pluginType,
    fileType,
    sizeText,
    collator,
  };
})();
