// The AI's calls into the page ("aiPageCall"): what is on the screen, a ring
// pointing at one part of it, and the MIDI generators that only the page
// holds. Every call is answered once with "aiPageReply" {id, result}.
(function () {
  "use strict";
  const { el } = Hub;

  const maxParts = 140;
  const ringMs = 20000;

  // Parts keep their ids while they stay on the page, so that the AI can
  // point at what it listed a moment ago.
  const partIds = new WeakMap();
  const partsById = new Map();
  let nextPart = 1;

  function partId(node) {
    let id = partIds.get(node);
    if (!id) {
      id = "p" + nextPart++;
      partIds.set(node, id);
    }
    partsById.set(id, new WeakRef(node));
    return id;
  }

  function isShown(node) {
    if (!node.isConnected || node.closest("[hidden], .ai-ring, .ai-ring-note")) return false;
    if (node.disabled) return false;
    const box = node.getBoundingClientRect();
    if (box.width < 2 || box.height < 2) return false;
    if (box.bottom <= 0 || box.right <= 0 || box.top >= window.innerHeight || box.left >= window.innerWidth) return false;
    const style = getComputedStyle(node);
    return style.visibility !== "hidden" && style.display !== "none" && Number(style.opacity) > 0;
  }

  const squash = (text) => String(text || "").replace(/\s+/g, " ").trim();

  function labelOf(node) {
    const text = node.getAttribute("aria-label") || (node.tagName === "SELECT" ? "" : node.textContent) ||
      node.getAttribute("title") || node.getAttribute("placeholder") || "";
    let label = squash(text);
    // A symbol or a letter on a button says less than its tooltip.
    const title = squash(node.getAttribute("title"));
    if (title && (label.length < 3 || !/[A-Za-z0-9]/.test(label))) label = title;
    // Controls in a row of the list (a track, a channel) carry its name.
    const row = node.closest("[data-id]");
    const rowName = row && row !== node && row.querySelector(".name");
    if (label && rowName && !rowName.contains(node)) {
      const name = squash(rowName.textContent);
      if (name && !label.includes(name)) label += " (" + name + ")";
    }
    if (!label && node.tagName === "SELECT") {
      const chosen = node.selectedOptions && node.selectedOptions[0];
      label = chosen ? chosen.textContent.replace(/\s+/g, " ").trim() : "";
    }
    if (!label && node.labels && node.labels[0]) label = node.labels[0].textContent.replace(/\s+/g, " ").trim();
    return label.length > 70 ? label.slice(0, 70) : label;
  }

  function kindOf(node) {
    if (node.tagName === "SELECT" || node.getAttribute("role") === "listbox") return "list";
    if (node.tagName === "TEXTAREA" || (node.tagName === "INPUT" && !["checkbox", "radio", "button", "submit", "reset"].includes(node.type))) return "field";
    return "button";
  }

  function screenParts(args) {
    const filter = args && typeof args.filter === "string" ? args.filter.toLowerCase().split(/\s+/).filter(Boolean) : [];
    const nodes = document.querySelectorAll(
      "button, select, textarea, input, a[href], [role='button'], [role='tab'], [role='menuitem'], [role='menuitemcheckbox'], [role='listbox']");
    const parts = [];
    let more = false;
    for (const node of nodes) {
      if (!isShown(node)) continue;
      const label = labelOf(node);
      if (!label) continue;
      const lower = label.toLowerCase();
      if (!filter.every((word) => lower.includes(word))) continue;
      if (parts.length === maxParts) { more = true; break; }
      parts.push({ id: partId(node), label, kind: kindOf(node) });
    }
    return { parts, note: more ? "Only the first 140: give filter words for the rest." : "" };
  }

  // The ring: one at a time, gone at the next pointer press or after 20 seconds.
  let ring = null;

  function removeRing() {
    if (!ring) return;
    clearTimeout(ring.timer);
    ring.box.remove();
    ring.note.remove();
    document.removeEventListener("pointerdown", removeRing, true);
    ring = null;
  }

  function pointAt(args) {
    const id = args && typeof args.id === "string" ? args.id : String((args && args.id) || "");
    const ref = partsById.get(id);
    const node = ref ? ref.deref() : null;
    if (!node || !isShown(node)) return { error: "That part isn't on the screen now: call screen_parts again." };
    removeRing();
    node.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = node.getBoundingClientRect();
    const pad = 6;
    const frame = el("div", { class: "ai-ring", dataset: { part: id } });
    frame.style.left = box.left - pad + "px";
    frame.style.top = box.top - pad + "px";
    frame.style.width = box.width + pad * 2 + "px";
    frame.style.height = box.height + pad * 2 + "px";
    const text = args && args.text !== undefined && args.text !== null ? String(args.text).slice(0, 300) : "";
    const note = el("div", { class: "ai-ring-note", role: "note", text });
    note.hidden = text === "";
    const layer = document.getElementById("menu-layer") || document.body;
    layer.append(frame, note);
    // The note goes below the part, or above it near the bottom edge.
    const noteBox = note.getBoundingClientRect();
    const below = box.bottom + pad + 8;
    note.style.top = (below + noteBox.height > window.innerHeight ? Math.max(0, box.top - pad - 8 - noteBox.height) : below) + "px";
    note.style.left = Math.max(4, Math.min(window.innerWidth - noteBox.width - 4, box.left)) + "px";
    ring = { box: frame, note, timer: setTimeout(removeRing, ringMs) };
    document.addEventListener("pointerdown", removeRing, true);
    return { ok: true };
  }

  // The MIDI generators live with the MIDI tools: they answer through
  // Hub.midiGenerators ({ list(args), run(args) }) once that view is there.
  function generators(call, args) {
    const tools = Hub.midiGenerators;
    const fn = tools && (call === "midi_generators" ? tools.list : tools.run);
    if (typeof fn !== "function") return { error: "The MIDI generators aren't here yet." };
    return fn.call(tools, args || {});
  }

  const calls = {
    screen_parts: screenParts,
    point_at: pointAt,
    midi_generators: (args) => generators("midi_generators", args),
    run_midi_generator: (args) => generators("run_midi_generator", args),
  };

  function reply(id, result) {
    Hub.send("aiPageReply", { id, result: result === undefined ? { ok: true } : result });
  }

  async function answer(request) {
    if (!request || typeof request !== "object") return;
    const id = request.id;
    const call = String(request.call || "");
    const run = Object.prototype.hasOwnProperty.call(calls, call) ? calls[call] : null;
    if (!run) { reply(id, { error: "The page can't do " + call + "." }); return; }
    try {
      reply(id, await run(request.args && typeof request.args === "object" ? request.args : {}));
    } catch (e) {
      reply(id, { error: String((e && e.message) || e || "The page failed.") });
    }
  }

  Hub.on("aiPageCall", answer);

  Hub.aiTools = { calls, screenParts, pointAt, removeRing };
})();
