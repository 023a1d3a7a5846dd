// Keyboard shortcuts: a key runs a Hub.commands entry. Every keymap the
// settings can name uses the default table until it gets its own.
(function () {
  "use strict";

  // Keys are written as the event gives them: modifiers "Ctrl+", "Shift+",
  // "Alt+" in that order, then the key ("Space", "Z", "Delete", "+").
  const defaultTable = {
    "Space": "play",
    "Enter": "toStart",
    "Home": "toStart",
    "R": "record",
    "L": "loop",
    "C": "metronome",
    "Ctrl+Z": "undo",
    "Ctrl+Shift+Z": "redo",
    "Ctrl+Y": "redo",
    "Ctrl+N": "newSong",
    "Ctrl+O": "openSong",
    "Ctrl+S": "saveSong",
    "Ctrl+Shift+S": "saveSongAs",
    "Ctrl+T": "addTrack",
    "Ctrl+Shift+T": "addAudioTrack",
    "Ctrl+D": "duplicateTracks",
    "Ctrl+C": "copyTracks",
    "Ctrl+X": "cutTracks",
    "Ctrl+V": "pasteTracks",
    "Ctrl+A": "selectAllTracks",
    "Delete": "removeTracks",
    "F2": "renameTrack",
    "+": "zoomIn",
    "-": "zoomOut",
    "Alt+T": "tempoUp",
    "Alt+Shift+T": "tempoDown",
  };

  const keymaps = ["duskStage", "cubase", "logic", "proTools", "ableton", "cakewalk", "flStudio"];
  const tables = {};
  for (const name of keymaps) tables[name] = defaultTable;

  function currentTable() {
    const settings = Hub.state.settings || {};
    return tables[settings.keymap] || defaultTable;
  }

  function keyName(e) {
    let key = e.key;
    if (key === " ") key = "Space";
    else if (key.length === 1) key = key.toUpperCase();
    if (key === "Control" || key === "Shift" || key === "Alt" || key === "Meta") return "";
    let name = "";
    if (e.ctrlKey || e.metaKey) name += "Ctrl+";
    if (e.shiftKey && key.length > 1) name += "Shift+";
    else if (e.shiftKey && /^[A-Z]$/.test(key)) name += "Shift+";
    if (e.altKey) name += "Alt+";
    return name + key;
  }

  function typing(target) {
    if (!target || !target.closest) return false;
    return !!target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true']");
  }

  Hub.keys = {
    defaultTable,
    tables,
    table: currentTable,
    keyName,
  };

  // The key that runs a command in the current table, for menus.
  Hub.keyLabel = (command) => {
    const table = currentTable();
    for (const [key, name] of Object.entries(table)) if (name === command) return key;
    return "";
  };

  document.addEventListener("keydown", (e) => {
    if (e.defaultPrevented || typing(e.target)) return;
    if (document.querySelector("#dialogs .dialog")) return;
    const cover = document.getElementById("busy-cover");
    if (cover && !cover.hidden) return;
    const name = keyName(e);
    if (!name) return;
    const command = currentTable()[name];
    if (!command || typeof Hub.commands[command] !== "function") return;
    e.preventDefault();
    Hub.run(command);
  });
})();
