// The selection of tracks: a click selects one, Ctrl adds or takes away one,
// Shift takes the run between; the actions on the selection send its ids.
(function () {
  "use strict";
  let ids = [];
  let anchor = 0;

  function order() { return Hub.channels().map((c) => c.id); }

  function changed() {
    Hub.state.selection = ids.slice();
    Hub.emit("selection", ids.slice());
  }

  function set(next, primary) {
    const known = new Set(order());
    const seen = new Set();
    ids = [];
    for (const id of next || []) {
      const n = Number(id);
      if (known.has(n) && !seen.has(n)) { seen.add(n); ids.push(n); }
    }
    if (primary !== undefined) anchor = Number(primary);
    changed();
  }

  // What a click on a track's header does to the selection.
  function click(id, e) {
    const ctrl = e && (e.ctrlKey || e.metaKey);
    const shift = e && e.shiftKey;
    if (shift && anchor) {
      const list = order();
      const a = list.indexOf(anchor), b = list.indexOf(id);
      if (a >= 0 && b >= 0) {
        set(list.slice(Math.min(a, b), Math.max(a, b) + 1));
        return;
      }
    }
    if (ctrl) {
      if (ids.includes(id)) set(ids.filter((x) => x !== id));
      else set(ids.concat([id]), id);
      return;
    }
    set([id], id);
    Hub.send("selectTrack", { id });
  }

  function selectedInOrder() {
    const chosen = new Set(ids);
    return order().filter((id) => chosen.has(id));
  }

  function move(direction) {
    const list = order();
    const moved = selectedInOrder();
    if (!moved.length) return;
    let before = 0;
    if (direction < 0) {
      const first = list.indexOf(moved[0]);
      const prev = list.slice(0, first).filter((id) => !moved.includes(id));
      if (!prev.length) return;
      before = prev[prev.length - 1];
    } else {
      const last = list.indexOf(moved[moved.length - 1]);
      const after = list.slice(last + 1).filter((id) => !moved.includes(id));
      if (!after.length) return;
      before = after.length > 1 ? after[1] : 0;
    }
    Hub.send("moveTracks", { ids: moved, before });
  }

  Hub.command("selectAllTracks", () => set(order(), anchor));
  Hub.command("removeTracks", () => { if (ids.length) Hub.send("removeTracks", { ids: ids.slice() }); });
  Hub.command("duplicateTracks", () => { if (ids.length) Hub.send("duplicateTracks", { ids: ids.slice(), mode: "full" }); });
  Hub.command("duplicateTracksBasic", () => { if (ids.length) Hub.send("duplicateTracks", { ids: ids.slice(), mode: "basic" }); });
  Hub.command("copyTracks", () => { if (ids.length) Hub.send("copyTracks", { ids: ids.slice() }); });
  Hub.command("cutTracks", () => { if (ids.length) Hub.send("cutTracks", { ids: ids.slice() }); });
  Hub.command("pasteTracks", () => {
    const chosen = selectedInOrder();
    Hub.send("pasteTracks", { after: chosen.length ? chosen[chosen.length - 1] : 0 });
  });
  Hub.command("addBus", () => Hub.send("addBusChannel", { ids: selectedInOrder() }));
  Hub.command("moveTracksUp", () => move(-1));
  Hub.command("moveTracksDown", () => move(1));

  Hub.on("tracks", (tracks) => {
    const known = new Set(order());
    const kept = ids.filter((id) => known.has(id));
    const selected = Number(tracks && tracks.selected);
    if (!kept.length && known.has(selected)) { ids = [selected]; anchor = selected; }
    else ids = kept;
    Hub.state.selection = ids.slice();
  });

  // How many tracks the program holds to paste; unknown until a copy or cut
  // in this page load (the clipboard outlives songs and reloads).
  let clipboardCount = null;
  Hub.subscribe("trackClipboard");
  Hub.on("trackClipboard", (answer) => {
    const count = Number(answer && answer.count);
    clipboardCount = Number.isFinite(count) && count >= 0 ? count : null;
  });

  Hub.on("selectTracks", (answer) => {
    const list = answer && Array.isArray(answer.ids) ? answer.ids : [];
    set(list, list.length ? Number(list[0]) : anchor);
  });

  // The track a single-track action works on: the one last clicked while it
  // is selected, else the program's selected track.
  function current() {
    const channels = Hub.channels();
    const byId = (id) => channels.find((c) => c.id === id);
    if (ids.includes(anchor) && byId(anchor)) return byId(anchor);
    const t = Hub.state.tracks || {};
    return byId(Number(t.selected)) || (ids.length ? byId(ids[0]) : null) || null;
  }

  Hub.selection = { get: () => ids.slice(), set, click, inOrder: selectedInOrder, current, clipboard: () => clipboardCount };
})();
