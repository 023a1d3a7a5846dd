// Panel sizes and which panels show: dragged and toggled here, kept in the
// song's view settings.
(function () {
  "use strict";
  const minWidth = 220, maxWidth = 900, defaultWidth = 340;

  function width() {
    const sizes = Hub.view.sizes || {};
    const w = Number(sizes.tracks);
    return Number.isFinite(w) ? Math.min(maxWidth, Math.max(minWidth, w)) : defaultWidth;
  }

  function apply() {
    const panel = document.getElementById("track-panel");
    if (panel) panel.style.width = width() + "px";
    Hub.applyPanels();
  }

  Hub.command("toggleTrackList", () => Hub.togglePanel("tracks"));
  Hub.menu("view", "View", () => [
    { label: "Track List", command: "toggleTrackList", checked: !(Hub.view.panels && Hub.view.panels.tracks === false) },
    "-",
    { label: "Zoom In", command: "zoomIn" },
    { label: "Zoom Out", command: "zoomOut" },
  ]);

  Hub.on("view", apply);
  Hub.on("ready", () => {
    apply();
    const splitter = document.getElementById("track-splitter");
    const panel = document.getElementById("track-panel");
    if (!splitter || !panel) return;
    splitter.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      splitter.setPointerCapture(e.pointerId);
      const startX = e.clientX, startWidth = panel.getBoundingClientRect().width;
      const move = (m) => {
        const w = Math.min(maxWidth, Math.max(minWidth, Math.round(startWidth + m.clientX - startX)));
        panel.style.width = w + "px";
        (Hub.view.sizes || (Hub.view.sizes = {})).tracks = w;
      };
      const up = () => {
        splitter.removeEventListener("pointermove", move);
        splitter.removeEventListener("pointerup", up);
        Hub.saveView();
      };
      splitter.addEventListener("pointermove", move);
      splitter.addEventListener("pointerup", up);
    });
  });

  Hub.panelSize = { width };
})();
