// Songs: the start page, the New Song dialog, opening, saving and closing,
// the busy cover and the Edit menu's undo and redo, all from "song".
(function () {
  "use strict";
  const { el } = Hub;
  let song = {};
  let newSongDialog = null;
  let folderField = null;

  Hub.command("newSong", () => openNewSongDialog());
  Hub.command("openSong", () => Hub.send("openSong", { path: "" }));
  Hub.command("saveSong", () => Hub.send("saveSong"));
  Hub.command("saveSongAs", () => Hub.send("saveSongAs"));
  Hub.command("closeSong", () => Hub.send("closeSong"));
  Hub.command("undo", () => Hub.send("undo"));
  Hub.command("redo", () => Hub.send("redo"));
  Hub.command("undoToggle", () => Hub.send("undoToggle"));
  Hub.command("startPage", () => showStartPage(true));

  Hub.menu("file", "File", () => [
    { label: "New Song…", command: "newSong" },
    { label: "Open Song…", command: "openSong" },
    { label: "Save", command: "saveSong" },
    { label: "Save As…", command: "saveSongAs" },
    "-",
    { label: "Song Set-up…", command: "songSetup" },
    "-",
    { label: "Close Song", command: "closeSong" },
  ]);

  Hub.menu("edit", "Edit", () => [
    { label: song.undo ? "Undo " + song.undo : "Undo", command: "undo", disabled: !song.undo },
    { label: song.redo ? "Redo " + song.redo : "Redo", command: "redo", disabled: !song.redo },
  ]);

  function today() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  }

  function proposedName() {
    const user = String(song.user || "").trim();
    return user ? `${today()} ${user}` : today();
  }

  function field(label, input) {
    return el("label", { class: "field" }, el("span", { text: label }), input);
  }

  function openNewSongDialog() {
    if (newSongDialog) return;
    const name = el("input", { type: "text", name: "name", value: proposedName() });
    folderField = el("input", { type: "text", name: "folder", value: String(song.folder || "") });
    const choose = el("button", { class: "choose-folder", text: "…", "aria-label": "Choose the folder" });
    choose.addEventListener("click", () => Hub.send("chooseSongFolder", { folder: folderField.value }));
    const bpm = el("input", { type: "number", name: "bpm", min: 20, max: 250, step: "any", value: 120 });
    const numerator = el("input", { type: "number", name: "numerator", min: 1, max: 32, value: 4 });
    const denominator = el("select", { name: "denominator" },
      [1, 2, 4, 8, 16, 32].map((d) => el("option", { value: String(d), text: String(d) })));
    denominator.value = "4";
    newSongDialog = Hub.dialog({
      name: "new-song",
      title: "New Song",
      content: [
        field("Name", name),
        el("div", { class: "field folder" }, el("span", { text: "Folder" }), folderField, choose),
        field("Tempo", bpm),
        el("div", { class: "field" }, el("span", { text: "Time signature" }), numerator, el("span", { text: "/" }), denominator),
      ],
      buttons: [
        { label: "Cancel", action: "cancel" },
        {
          label: "Make the song", action: "create", primary: true,
          run: () => {
            const tempo = Number(bpm.value);
            const beats = Math.round(Number(numerator.value));
            Hub.send("newSong", {
              name: name.value.trim(),
              folder: folderField.value.trim(),
              bpm: Number.isFinite(tempo) && tempo > 0 ? Math.min(250, Math.max(20, tempo)) : 120,
              numerator: Number.isFinite(beats) && beats >= 1 ? Math.min(32, beats) : 4,
              denominator: Number(denominator.value) || 4,
            });
            return false;
          },
        },
      ],
      onClose: () => { newSongDialog = null; folderField = null; },
    });
    name.select();
  }

  Hub.on("songFolder", (answer) => {
    if (folderField && answer && typeof answer.path === "string" && answer.path) folderField.value = answer.path;
  });

  function dateText(ms) {
    const n = Number(ms);
    if (!(n > 0)) return "";
    return new Date(n).toLocaleString();
  }

  function drawStartPage() {
    const page = document.getElementById("start-page");
    if (!page) return;
    const recent = Array.isArray(song.recent) ? song.recent : [];
    const list = el("ul", { class: "recent", "aria-label": "Recent songs" });
    for (const entry of recent) {
      const exists = !!entry.exists;
      const item = el("button", {
        class: "recent-song" + (exists ? "" : " missing"),
        disabled: !exists,
        title: String(entry.path || ""),
        dataset: { path: String(entry.path || "") },
      }, el("span", { class: "recent-name", text: String(entry.name || "") }),
        el("span", { class: "recent-when", text: exists ? dateText(entry.time) : "Not found" }));
      if (exists) item.addEventListener("click", () => Hub.send("openSong", { path: String(entry.path) }));
      list.append(el("li", {}, item));
    }
    const close = el("button", { class: "close-start", "aria-label": "Close", text: "×" });
    close.addEventListener("click", () => { showStartPage(false); Hub.send("startPageClosed"); });
    const newButton = el("button", { class: "primary start-new", text: "New Song…" });
    newButton.addEventListener("click", () => Hub.run("newSong"));
    const openButton = el("button", { class: "start-open", text: "Open Song…" });
    openButton.addEventListener("click", () => Hub.run("openSong"));
    page.replaceChildren(el("div", { class: "start-box" },
      close,
      el("h1", { text: "Welcome to Velmor" }),
      el("div", { class: "start-actions" }, newButton, openButton),
      el("h2", { text: "Recent songs" }),
      recent.length ? list : el("p", { class: "empty", text: "No songs yet." })));
  }

  function showStartPage(on) {
    const page = document.getElementById("start-page");
    if (!page) return;
    if (on) drawStartPage();
    page.hidden = !on;
  }

  Hub.on("song", (next) => {
    const first = !song.hasOwnProperty("name");
    song = next || {};
    Hub.setBusy(song.busy || "");
    const title = document.getElementById("song-title");
    if (title) {
      title.textContent = String(song.name || "Untitled") + (song.changed ? " *" : "");
      title.title = String(song.path || "");
    }
    if (song.opened) {
      if (newSongDialog) newSongDialog.close();
      showStartPage(!!song.welcome);
      Hub.view = song.view && typeof song.view === "object" && !Array.isArray(song.view) ? song.view : {};
      Hub.emit("view", Hub.view);
    } else if (first) {
      showStartPage(!!song.welcome);
    } else {
      const page = document.getElementById("start-page");
      if (page && !page.hidden) drawStartPage();
    }
  });

  Hub.songPage = { show: showStartPage, newSong: openNewSongDialog };
})();
