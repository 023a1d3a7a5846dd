// Settings: one window with a list of panes on the left. Each pane draws
// itself from the program's state events while it is shown. The phone
// remote ("remoteState", "remoteSettings") and voice control ("voiceState").
(function () {
  "use strict";
  const { el } = Hub;

  const panes = [];          // { id, label, build(body), update(body) }
  let win = null;
  let remote = {};
  let voice = {};

  function pane(id, label, build) {
    panes.push({ id, label, build });
  }

  function open(which) {
    const wanted = panes.find((p) => p.id === which) ? which : (win ? win.current : (Hub.view.settingsPane || panes[0].id));
    if (win) { show(wanted); return; }
    const list = el("nav", { class: "settings-panes", role: "tablist", "aria-label": "Settings" });
    const body = el("div", { class: "settings-pane", role: "tabpanel" });
    for (const p of panes) {
      const tab = el("button", { class: "settings-tab", role: "tab", text: p.label, dataset: { pane: p.id } });
      tab.addEventListener("click", () => show(p.id));
      list.append(tab);
    }
    const shown = Hub.dialog({
      name: "settings",
      title: "Settings",
      content: [el("div", { class: "settings-layout" }, list, body)],
      buttons: [{ label: "Close", action: "close", primary: true }],
      onClose: () => { if (win && win.box === shown.element) win = null; },
    });
    win = { box: shown.element, close: shown.close, list, body, current: "", redraw: null };
    show(wanted);
  }

  function show(id) {
    if (!win) return;
    const p = panes.find((x) => x.id === id) || panes[0];
    win.current = p.id;
    for (const tab of win.list.children) tab.setAttribute("aria-selected", String(tab.dataset.pane === p.id));
    win.body.replaceChildren();
    win.body.dataset.pane = p.id;
    win.redraw = p.build(win.body) || null;
    if (Hub.view.settingsPane !== p.id) { Hub.view.settingsPane = p.id; Hub.saveView(); }
  }

  function redraw(id) {
    if (win && win.current === id && win.redraw) win.redraw();
  }

  // The QR code of the phone's page, drawn square by square on a canvas.
  function drawQr(canvas, text) {
    const qr = qrcode(0, "M");
    qr.addData(text);
    qr.make();
    const count = qr.getModuleCount();
    const quiet = 4;
    const scale = Math.max(3, Math.floor(220 / (count + quiet * 2)));
    const size = (count + quiet * 2) * scale;
    canvas.width = size;
    canvas.height = size;
    const g = canvas.getContext("2d");
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, size, size);
    g.fillStyle = "#000000";
    for (let r = 0; r < count; ++r)
      for (let c = 0; c < count; ++c)
        if (qr.isDark(r, c)) g.fillRect((c + quiet) * scale, (r + quiet) * scale, scale, scale);
  }

  // The phone remote's view: its switch, the QR code of the phone's page and
  // how the phone reaches the studio. The settings pane and the AI panel
  // each show one; every view follows "remoteState".
  const remoteViews = new Set();

  function askNewKey() {
    Hub.dialog({
      name: "remote-new-key",
      title: "New Pairing Key",
      content: [el("p", { text: "Phones paired before will have to scan the new QR code again." })],
      buttons: [
        { label: "Cancel", action: "cancel" },
        { label: "New Key", action: "newKey", primary: true, run: () => Hub.send("remoteSettings", { newKey: true }) },
      ],
    });
  }

  function remoteView() {
    const enabled = el("input", { type: "checkbox", name: "remoteEnabled" });
    enabled.addEventListener("change", () => Hub.send("remoteSettings", { enabled: enabled.checked }));
    const newKey = el("button", { class: "remote-new-key", text: "New pairing key" });
    newKey.addEventListener("click", askNewKey);
    const local = el("div", { class: "remote-local" });
    const seen = el("div", { class: "remote-seen", role: "status" });
    const away = el("div", { class: "remote-away" });
    const offered = el("div", { class: "remote-offered" },
      el("p", { class: "settings-about", text: "Send requests to Torka AI from your phone: in the studio over this network, or away through your Torka account." }),
      el("label", { class: "field check" }, enabled, "Phone remote on"),
      local, seen, away, el("div", { class: "remote-buttons" }, newKey));
    const notOffered = el("div", { class: "empty", text: "The phone remote isn't offered in this version." });
    const root = el("div", { class: "remote-view" }, offered, notOffered);
    let drawnUrl = null;

    const update = () => {
      const on = !!remote.enabled;
      offered.hidden = remote.offered === false;
      notOffered.hidden = remote.offered !== false;
      enabled.checked = on;
      newKey.disabled = !on;
      const url = on && typeof remote.localUrl === "string" ? remote.localUrl : "";
      if (url !== drawnUrl) {
        drawnUrl = url;
        local.replaceChildren();
        if (url) {
          const canvas = el("canvas", { class: "remote-qr", "aria-label": "QR code of the phone's page" });
          try {
            drawQr(canvas, url);
            local.append(el("p", { text: "In the studio: scan this with the phone's camera (the phone on the same network)." }), canvas);
          } catch (e) {
            local.append(el("div", { class: "error", text: "The QR code couldn't be drawn: " + e.message }));
          }
          local.append(el("div", { class: "remote-url", text: url }));
        }
      }
      seen.textContent = !on ? "" : remote.localProblem ? String(remote.localProblem) :
        remote.localSeen ? "A phone is connected." : url ? "No phone yet." : "";
      seen.classList.toggle("error", !!(on && remote.localProblem));

      const lines = [];
      if (on) {
        if (remote.url) lines.push("Away from the studio: open " + remote.url + (remote.email ? " and sign in as " + remote.email : "") + ".");
        if (remote.why) lines.push(String(remote.why));
        else lines.push(remote.connected ? "Reachable away from the studio." : "Not reachable away from the studio yet.");
        if (remote.problem) lines.push(String(remote.problem));
      }
      away.textContent = lines.join("\n");
    };
    update();
    remoteViews.add({ root, update });
    return root;
  }

  function updateRemoteViews() {
    for (const view of Array.from(remoteViews)) {
      // A settings pane that was left is gone for good; the AI panel's stays.
      if (!view.root.isConnected && !view.root.dataset.kept) { remoteViews.delete(view); continue; }
      view.update();
    }
  }

  pane("remote", "Phone Remote", (body) => { body.append(remoteView()); });

  pane("voice", "Voice", (body) => {
    const box = el("div", { class: "voice-state", role: "status" });
    body.append(el("p", { class: "settings-about", text: "Talk to Velmor from the recording room: say \"Velmor\", what you want, then \"over\"." }), box);
    const update = () => {
      if (voice.offered) {
        const inputs = Array.isArray(voice.inputs) ? voice.inputs : [];
        const input = inputs[Number(voice.input)];
        box.textContent = [
          voice.enabled ? "Voice control is on." : "Voice control is off.",
          input !== undefined ? "It listens on " + input + "." : "",
          voice.why ? String(voice.why) : "",
          voice.message ? String(voice.message) : "",
        ].filter(Boolean).join("\n");
        box.dataset.offered = "true";
      } else {
        box.textContent = "Voice control isn't offered in this version.";
        box.dataset.offered = "false";
      }
    };
    update();
    Hub.send("voiceSettings");
    return update;
  });

  Hub.on("remoteState", (s) => { if (s && typeof s === "object") { remote = s; updateRemoteViews(); } });
  Hub.on("voiceState", (s) => { if (s && typeof s === "object") { voice = s; redraw("voice"); } });

  Hub.command("settings", () => open());
  Hub.command("settings.remote", () => open("remote"));
  Hub.command("settings.voice", () => open("voice"));
  Hub.on("ready", () => Hub.extendMenu("file", () => [{ label: "Settings…", command: "settings" }], "closeSong"));

  // A phone-remote view kept by another part of the page (the AI panel).
  function keptRemoteView() {
    const root = remoteView();
    root.dataset.kept = "true";
    return root;
  }

  Hub.settings = { open, pane, remoteView: keptRemoteView };
})();
