// The track list's Options menu (the studio-wide track options, kept in the
// settings) and each track's own menu.
(function () {
  "use strict";
  const { el } = Hub;

  const trackOptions = [
    ["soloFollowsSelection", "Solo Follows Selection", false],
    ["instrumentInputFollowsSelection", "Instrument Input Follows Selection", false],
    ["audioInputFollowsSelection", "Audio Input Follows Selection", false],
    ["locateOnEmptyClick", "Locate on Empty Click", false],
    ["cursorFollowsEdit", "Cursor Follows Edit", false],
    ["automationFollowsEvents", "Automation Follows Events", false],
    ["noOverlap", "No Overlapping Clips", false],
    ["colorizeTracks", "Colourise Tracks", false],
    ["showTrackNumbers", "Show Track Numbers", true],
    ["showClipNames", "Show Clip Names", true],
    ["monitorFollowsRecord", "Monitor Follows Record", false],
    ["scrollPausesAutoscroll", "Scrolling Pauses Autoscroll", true],
  ];

  function current(name, fallback) {
    const options = (Hub.state.settings && Hub.state.settings.trackOptions) || {};
    return typeof options[name] === "boolean" ? options[name] : fallback;
  }

  function items() {
    return trackOptions.map(([name, label, fallback]) => ({
      label, command: "trackOption." + name, checked: current(name, fallback),
    }));
  }

  for (const [name, , fallback] of trackOptions) {
    Hub.command("trackOption." + name, () => {
      Hub.send("setPreference", { trackOptions: { [name]: !current(name, fallback) } });
    });
  }

  Hub.command("trackOptions", () => {
    const button = document.querySelector("#track-toolbar .track-options");
    const box = button ? button.getBoundingClientRect() : { left: 20, bottom: 80 };
    Hub.showMenu(items(), box.left, box.bottom);
  });

  function chooseColour(track) {
    const input = el("input", { type: "color", value: /^#[0-9A-Fa-f]{6}$/.test(String(track.colour || "")) ? String(track.colour).toLowerCase() : "#25984d" });
    Hub.dialog({
      name: "track-colour",
      title: "Colour of " + String(track.name || "the track"),
      content: [input],
      buttons: [
        { label: "Cancel", action: "cancel" },
        { label: "OK", action: "ok", primary: true, run: () => Hub.send("trackSettings", { id: track.id, colour: input.value.toUpperCase() }) },
      ],
    });
  }

  // The commands on one track, the current one.
  function onCurrent(run) {
    return () => {
      const track = Hub.selection.current();
      if (track) run(track);
    };
  }
  const flip = (key) => onCurrent((track) => Hub.send("trackSettings", { id: track.id, [key]: !track[key] }));
  Hub.command("renameTrack", onCurrent((track) => Hub.renameTrack(track.id)));
  Hub.command("trackColour", onCurrent(chooseColour));
  Hub.command("muteTrack", flip("mute"));
  Hub.command("soloTrack", flip("solo"));
  Hub.command("invertPolarity", flip("polarity"));
  Hub.command("monoTrack", onCurrent((track) => { if (track.kind === "audio") Hub.send("trackSettings", { id: track.id, mono: !track.mono }); }));
  Hub.command("choir", onCurrent((track) => { if (track.kind === "audio") Hub.choir.open(track.id); }));
  Hub.command("freezeTrack", onCurrent((track) => {
    if (track.kind === "instrument" || track.kind === "audio") Hub.send("trackFreeze", { id: track.id, on: !track.frozen });
  }));

  // A track's own menu, at the pointer; the track is the current one by then.
  Hub.on("trackMenu", ({ track, x, y }) => {
    const kind = String(track.kind || "");
    const list = [
      { label: "Rename", command: "renameTrack" },
      { label: "Colour…", command: "trackColour" },
      "-",
      { label: "Mute", checked: !!track.mute, command: "muteTrack" },
      { label: "Solo", checked: !!track.solo, command: "soloTrack" },
      { label: "Invert Polarity", checked: !!track.polarity, command: "invertPolarity" },
    ];
    if (kind === "audio") {
      list.push({ label: "Mono", checked: !!track.mono, command: "monoTrack" });
      list.push({ label: "Choir…", command: "choir" });
    }
    if (kind === "instrument" || kind === "audio") list.push({ label: track.frozen ? "Unfreeze" : "Freeze", command: "freezeTrack" });
    list.push("-",
      { label: "Duplicate", command: "duplicateTracks" },
      { label: "Duplicate Without Content", command: "duplicateTracksBasic" },
      { label: "Copy", command: "copyTracks" },
      { label: "Cut", command: "cutTracks" },
      { label: Hub.selection.clipboard() ? `Paste ${Hub.selection.clipboard()} Track${Hub.selection.clipboard() > 1 ? "s" : ""}` : "Paste", command: "pasteTracks" },
      { label: "Add Bus for Selected Channels", command: "addBus" },
      "-",
      { label: "Remove", command: "removeTracks" });
    Hub.showMenu(list, x, y);
  });

  Hub.trackOptions = { names: trackOptions.map(([name]) => name), current };
})();
