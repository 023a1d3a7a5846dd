// The AI panel beside the studio: the chat with Torka AI ("aiState"), the
// request box ("aiSend", "aiStop", "aiClear"), the plan it works through, and
// the switch for outside AI apps (MCP). Answers are text: bold and italics
// are built from text nodes, never from markup.
(function () {
  "use strict";
  const { el } = Hub;

  let state = {};            // "aiState", merged key by key
  let tokenWanted = false;   // the panel asked for the MCP token
  let token = "";            // the token from the answer to that request
  let brainMessage = "";     // the last refusal of a settings change
  let panel = null;
  let parts = null;
  let drawQueued = false;

  // Inline marks of an answer: **bold**, *italics* and `code`, as text nodes.
  function inline(text) {
    const out = [];
    const pattern = /(\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|`([^`]+)`)/g;
    let at = 0;
    let m;
    while ((m = pattern.exec(text))) {
      if (m.index > at) out.push(document.createTextNode(text.slice(at, m.index)));
      if (m[2] !== undefined) out.push(el("strong", { text: m[2] }));
      else if (m[3] !== undefined) out.push(el("em", { text: m[3] }));
      else out.push(el("code", { text: m[4] }));
      at = m.index + m[0].length;
    }
    if (at < text.length) out.push(document.createTextNode(text.slice(at)));
    return out;
  }

  // Paragraphs and "- " lists of an answer.
  function formatted(text) {
    const box = el("div", { class: "ai-text" });
    let list = null;
    for (const block of String(text || "").split(/\n{2,}/)) {
      const lines = block.split("\n");
      let paragraph = null;
      for (const line of lines) {
        const item = /^\s*(?:[-*•]|\d+[.)])\s+(.*)$/.exec(line);
        if (item) {
          paragraph = null;
          if (!list) { list = el("ul"); box.append(list); }
          list.append(el("li", {}, inline(item[1])));
          continue;
        }
        list = null;
        if (!paragraph) { paragraph = el("p"); box.append(paragraph); }
        else paragraph.append(el("br"));
        paragraph.append(...inline(line));
      }
      list = null;
    }
    return box;
  }

  function entryNode(entry) {
    if (!entry || typeof entry !== "object") return null;
    const role = String(entry.role || "");
    const text = String(entry.text || "");
    if (role === "user") {
      return el("div", { class: "ai-entry user" + (entry.spoken ? " spoken" : "") }, el("div", { class: "ai-bubble", text }));
    }
    if (role === "assistant") {
      const node = el("div", { class: "ai-entry assistant" });
      const steps = Array.isArray(entry.steps) ? entry.steps : [];
      if (steps.length) {
        const list = el("ul", { class: "ai-steps" }, steps.map((s) =>
          el("li", { class: s && s.ok === false ? "failed" : "" , text: String((s && s.text) || "") })));
        node.append(el("details", { class: "ai-steps-box" }, el("summary", { text: steps.length === 1 ? "1 step" : steps.length + " steps" }), list));
      }
      if (text) node.append(formatted(text));
      return node;
    }
    return el("div", { class: "ai-entry notice", text });
  }

  function build() {
    panel = Hub.dockPanel("ai", "side");
    panel.classList.add("ai-panel");
    const deep = el("button", { class: "ai-deep", text: "Deep", title: "Think longer about each request", "aria-pressed": "false" });
    deep.addEventListener("click", () => Hub.send("aiSettings", { deep: !state.deep }));
    const clear = el("button", { class: "ai-clear", text: "Clear", title: "Start a new conversation" });
    clear.addEventListener("click", () => Hub.send("aiClear"));
    const tutor = el("button", { class: "ai-tutor", text: "Show me", title: "Torka AI teaches, pointing at the screen, instead of doing it", "aria-pressed": "false" });
    tutor.addEventListener("click", () => Hub.send("aiExtras", { action: "tutor", on: !state.tutor }));
    const skills = el("button", { class: "ai-skills", text: "Your skills…", title: "Open the folder of your own instructions for Torka AI" });
    skills.addEventListener("click", () => Hub.send("aiExtras", { action: "openSkills" }));
    const close = el("button", { class: "ai-close", text: "×", "aria-label": "Close the AI panel" });
    close.addEventListener("click", () => Hub.showDocked("ai", false));
    const header = el("div", { class: "ai-header" }, el("span", { class: "ai-title", text: "Torka AI" }), tutor, deep, clear, close);

    const who = el("div", { class: "ai-who" });
    const service = el("div", { class: "ai-service", role: "status" });
    const plan = el("div", { class: "ai-plan" });
    const log = el("div", { class: "ai-log", role: "log", "aria-live": "polite" });
    const working = el("div", { class: "ai-working", role: "status" });
    const input = el("textarea", { class: "ai-input", rows: 3, placeholder: "Ask Torka AI…", "aria-label": "Request" });
    const send = el("button", { class: "ai-send primary", text: "Send" });
    const stop = el("button", { class: "ai-stop", text: "Stop" });
    send.addEventListener("click", () => sendRequest());
    stop.addEventListener("click", () => Hub.send("aiStop"));
    input.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.shiftKey && !e.isComposing) { e.preventDefault(); sendRequest(); }
      e.stopPropagation();   // the studio's keys don't fire while typing here
    });
    const composer = el("div", { class: "ai-composer" }, input, el("div", { class: "ai-actions" }, stop, send));

    const versions = el("div", { class: "ai-versions" });
    const memoryText = el("textarea", { class: "ai-memory-text", rows: 3, "aria-label": "Song memory", placeholder: "Notes Torka AI keeps with this song" });
    memoryText.addEventListener("keydown", (e) => e.stopPropagation());
    const memorySave = el("button", { class: "ai-memory-save", text: "Keep" });
    memorySave.addEventListener("click", () => Hub.send("aiExtras", { action: "memory", text: memoryText.value.trim() }));
    const memoryClear = el("button", { class: "ai-memory-clear", text: "Forget" });
    memoryClear.addEventListener("click", () => Hub.send("aiExtras", { action: "memory", text: "" }));
    const memory = el("details", { class: "ai-memory" }, el("summary", { text: "Song memory" }), memoryText,
      el("div", { class: "mcp-buttons" }, skills, el("span", { class: "spacer" }), memoryClear, memorySave));

    const mcpOn = el("input", { type: "checkbox", name: "mcpOn" });
    mcpOn.addEventListener("change", () => { tokenWanted = true; Hub.send("aiBrain", { action: "mcp", on: mcpOn.checked }); });
    const showToken = el("button", { class: "mcp-show", text: "Show the token" });
    showToken.addEventListener("click", () => { tokenWanted = true; Hub.send("aiBrain", { action: "mcp" }); });
    const newToken = el("button", { class: "mcp-new", text: "New token" });
    newToken.addEventListener("click", () => { token = ""; tokenWanted = true; Hub.send("aiBrain", { action: "mcp", newToken: true }); });
    const mcpInfo = el("div", { class: "mcp-info" });
    const tokenBox = el("input", { type: "text", class: "mcp-token", readOnly: true, "aria-label": "MCP token" });
    const mcp = el("details", { class: "ai-mcp" },
      el("summary", { text: "Outside AI apps (MCP)" }),
      el("label", { class: "field check" }, mcpOn, "Let AI apps on this computer work in Velmor"),
      mcpInfo, tokenBox, el("div", { class: "mcp-buttons" }, showToken, newToken));

    // The phone remote's QR code, which the phone's page sends its user to.
    const phone = el("details", { class: "ai-phone" }, el("summary", { text: "Phone remote" }));
    Hub.on("ready", () => {
      if (Hub.settings && typeof Hub.settings.remoteView === "function") phone.append(Hub.settings.remoteView());
      else phone.hidden = true;
    });

    panel.append(header, who, service, plan, versions, log, working, composer, memory, phone, mcp);
    parts = { deep, tutor, clear, who, service, plan, versions, log, working, input, send, stop, memoryText, mcpOn, mcpInfo, tokenBox, showToken, newToken };
  }

  function sendRequest() {
    const text = parts.input.value.trim();
    if (!text) return;
    // The song's memory from the request box: "/remember …" adds a line, "/forget" clears it.
    const remember = /^\/remember(?:\s+([\s\S]*))?$/i.exec(text);
    if (remember) {
      const line = (remember[1] || "").trim();
      if (!line) return;
      const kept = String(state.memory || "").trim();
      Hub.send("aiExtras", { action: "memory", text: kept ? kept + "\n" + line : line });
      parts.input.value = "";
      return;
    }
    if (/^\/forget$/i.test(text)) {
      Hub.send("aiExtras", { action: "memory", text: "" });
      parts.input.value = "";
      return;
    }
    if (state.busy) return;
    const studioId = Hub.studios ? Hub.studios.current() : "";
    const studio = Hub.studios ? (Hub.studios.list().find((s) => s.id === studioId) || {}).name || "" : "";
    const selection = Array.isArray(Hub.state.selection) ? Hub.state.selection.slice() : [];
    Hub.send("aiSend", { text, studio, selection });
    parts.input.value = "";
  }

  function queueDraw() {
    if (drawQueued || !panel || panel.hidden) return;
    drawQueued = true;
    requestAnimationFrame(() => { drawQueued = false; draw(); });
  }

  function draw() {
    if (!parts) return;
    const busy = !!state.busy;
    parts.deep.classList.toggle("on", !!state.deep);
    parts.deep.setAttribute("aria-pressed", String(!!state.deep));
    parts.tutor.classList.toggle("on", !!state.tutor);
    parts.tutor.setAttribute("aria-pressed", String(!!state.tutor));

    const sets = Array.isArray(state.versions) ? state.versions : [];
    parts.versions.hidden = sets.length === 0;
    parts.versions.replaceChildren(...sets.map((set) => {
      const labels = Array.isArray(set && set.labels) ? set.labels : [];
      return el("div", { class: "ai-version-set", dataset: { set: String(set.id) } },
        el("span", { class: "ai-version-name", text: String(set.name || "Versions") }),
        labels.map((label, i) => {
          const b = el("button", { class: "ai-version" + (Number(set.picked) === i ? " on" : ""), text: String(label || "Version " + (i + 1)),
            "aria-pressed": String(Number(set.picked) === i), dataset: { index: String(i) } });
          b.addEventListener("click", () => Hub.send("aiExtras", { action: "pickVersion", setId: Number(set.id), index: i }));
          return b;
        }));
    }));
    if (document.activeElement !== parts.memoryText) parts.memoryText.value = String(state.memory || "");
    parts.clear.disabled = busy;
    parts.send.hidden = busy;
    parts.stop.hidden = !busy;
    parts.stop.disabled = !!state.stopping;

    // Who answers, the credits when that is the account, and why it can't.
    const brain = state.brain && typeof state.brain === "object" ? state.brain : {};
    const who = [String(brain.label || "Torka AI")];
    if ((brain.kind || "torka") === "torka") {
      const credits = Number(state.credits);
      if (state.signedIn && Number.isFinite(credits) && credits >= 0) who.push(credits === 1 ? "1 credit" : credits + " credits");
      else if (state.configured && !state.signedIn) who.push("not signed in");
    } else if (brain.kind === "local" && brain.localModel) who.push(String(brain.localModel));
    parts.who.textContent = who.join(" · ");
    const service = String(brain.why || brainMessage || "");
    parts.service.textContent = service;
    parts.service.hidden = !service;

    const plan = state.plan && typeof state.plan === "object" ? state.plan : null;
    parts.plan.hidden = !plan;
    if (plan) {
      parts.plan.replaceChildren(el("div", { class: "ai-plan-title", text: String(plan.title || "Plan") }),
        el("ol", {}, (Array.isArray(plan.steps) ? plan.steps : []).map((s) =>
          el("li", { class: s && s.done ? "done" : "", text: String((s && s.text) || "") }))));
    }

    const log = parts.log;
    const atEnd = log.scrollHeight - log.scrollTop - log.clientHeight < 40;
    const entries = Array.isArray(state.entries) ? state.entries : [];
    // Steps the user opened stay open when the chat is drawn again.
    const opened = new Set(Array.from(log.querySelectorAll(".ai-entry")).map((n, i) => (n.querySelector("details[open]") ? i : -1)));
    const nodes = entries.map(entryNode).map((n) => n || el("div", { class: "ai-entry" }));
    nodes.forEach((n, i) => { const d = opened.has(i) && n.querySelector("details"); if (d) d.open = true; });
    log.replaceChildren(...nodes);
    if (!entries.length) log.append(el("div", { class: "empty", text: "Ask for anything in the song: a drum part, a mix, a change to a track." }));
    if (atEnd) log.scrollTop = log.scrollHeight;

    const steps = Number(state.steps) || 0;
    parts.working.hidden = !busy;
    parts.working.textContent = state.stopping ? "Stopping…" :
      (state.deepNow ? "Thinking deeply…" : "Working…") + (steps ? ` (${steps} step${steps === 1 ? "" : "s"})` : "");

    const mcp = state.mcp && typeof state.mcp === "object" ? state.mcp : {};
    parts.mcpOn.checked = !!mcp.on;
    const info = [];
    if (mcp.running && mcp.url) info.push("Address: " + mcp.url);
    if (mcp.client) info.push("Connected: " + mcp.client);
    if (mcp.running && Number(mcp.calls) > 0) info.push(`${mcp.calls} call${Number(mcp.calls) === 1 ? "" : "s"} served`);
    if (mcp.problem) info.push(String(mcp.problem));
    if (mcp.on && !mcp.running && !mcp.problem) info.push("Not running.");
    parts.mcpInfo.textContent = info.join("\n");
    if (!mcp.on) token = "";
    parts.tokenBox.value = token;
    parts.tokenBox.hidden = !token;
    parts.showToken.disabled = !mcp.running;
    parts.newToken.disabled = !mcp.on;
  }

  Hub.on("aiState", (next) => {
    if (!next || typeof next !== "object") return;
    Object.assign(state, next);
    // The token is shown only from the answer to the panel's own request.
    if (tokenWanted) {
      tokenWanted = false;
      const mcp = next.mcp && typeof next.mcp === "object" ? next.mcp : {};
      token = typeof mcp.token === "string" ? mcp.token : "";
    }
    queueDraw();
  });
  Hub.on("aiBrainReply", (reply) => {
    if (!reply || typeof reply !== "object" || reply.kind !== "set") return;
    brainMessage = reply.ok ? "" : String(reply.message || "");
    queueDraw();
  });
  Hub.on("docked", (d) => { if (d && d.name === "ai" && d.shown) { draw(); parts.input.focus(); } });

  build();
  Hub.command("toggleAi", () => Hub.showDocked("ai"));
  Hub.on("ready", () => Hub.extendMenu("view", () => [{ label: "Torka AI", command: "toggleAi", checked: Hub.dockedIn("side") === "ai" }]));

  Hub.ai = { state: () => state, formatted };
})();
