// The studio selector: each studio is a view of the main area; the one in
// front is told to the program, which lets it alone hear live MIDI.
(function () {
  "use strict";
  const { el } = Hub;
  const studios = [];
  let current = null;

  function select() { return document.getElementById("studio-select"); }

  function fill() {
    const box = select();
    if (!box) return;
    box.replaceChildren(...studios.map((s) => el("option", { value: s.id, text: s.name })));
    if (current) box.value = current.id;
  }

  function show(id) {
    const studio = studios.find((s) => s.id === id);
    if (!studio) return false;
    const changed = current !== studio;
    current = studio;
    for (const s of studios) {
      const node = s.element();
      if (node) node.hidden = s !== studio;
    }
    const box = select();
    if (box) box.value = studio.id;
    document.documentElement.dataset.studio = studio.id;
    if (changed) {
      Hub.send("studioShown", { id: studio.id, studio: studio.name });
      Hub.emit("studio", { id: studio.id, name: studio.name });
    }
    return true;
  }

  // Adds a studio: id (the name the program knows it by), name (shown), and
  // element, the view it shows (a node or a function giving one).
  function add(studio) {
    const element = typeof studio.element === "function" ? studio.element : () => studio.element;
    const entry = { id: String(studio.id), name: String(studio.name), element };
    const at = studios.findIndex((s) => s.id === entry.id);
    if (at >= 0) studios[at] = entry; else studios.push(entry);
    const node = element();
    if (node && current && current !== entry) node.hidden = true;
    fill();
    Hub.command("studio." + entry.id, () => show(entry.id));
  }

  Hub.studios = {
    add,
    show,
    list: () => studios.map((s) => ({ id: s.id, name: s.name })),
    current: () => (current ? current.id : ""),
  };

  add({ id: "studio", name: "Studio", element: () => document.getElementById("studio-studio") });

  Hub.on("ready", () => {
    const box = select();
    if (box) box.addEventListener("change", () => show(box.value));
    fill();
    queueMicrotask(() => { if (!current && studios.length) show(studios[0].id); });
  });
})();
