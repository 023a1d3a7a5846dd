// Plugin screens inside the page: a plugin's own web page, shown in a small
// window of the page, in a frame sandboxed to scripts alone. Without the same
// origin it can never reach the program's socket or the page; its bytes go
// to and from its plugin through this script as Base64 texts.
(function () {
  "use strict";

  const screens = new Map();  // "channel/slot" -> { channel, slot, frame, box }
  let nextTop = 80;

  const keyOf = (channel, slot) => channel + "/" + slot;

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  function fromBase64(text) {
    try {
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (e) {
      return null;
    }
  }

  // What a screen posted, as bytes: binary data as it is, text as UTF-8.
  function bytesOf(data) {
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof data === "string") return new TextEncoder().encode(data);
    return null;
  }

  function sizeOf(value, fallback, most) {
    const n = Number(value);
    return Number.isFinite(n) && n >= 80 ? Math.min(Math.round(n), most) : fallback;
  }

  function close(channel, slot) {
    const key = keyOf(channel, slot);
    const screen = screens.get(key);
    if (!screen) return;
    screens.delete(key);
    screen.box.remove();
    Hub.send("closePluginScreen", { channel, slot });
  }

  function open(shown) {
    if (!shown || shown.kind !== "web" || typeof shown.url !== "string") return;
    const channel = Number(shown.channel), slot = Number(shown.slot);
    if (!Number.isInteger(channel) || !Number.isInteger(slot)) return;

    const key = keyOf(channel, slot);
    const existing = screens.get(key);
    if (existing) {
      existing.title.textContent = String(shown.title || "");
      if (existing.frame.getAttribute("src") !== shown.url) existing.frame.setAttribute("src", shown.url);
      document.body.appendChild(existing.box);
      return;
    }

    const box = document.createElement("div");
    box.className = "plugin-screen";
    box.dataset.channel = String(channel);
    box.dataset.slot = String(slot);
    box.style.cssText = "position:fixed;left:120px;z-index:900;display:flex;flex-direction:column;"
      + "background:#1b1d21;border:1px solid #3a3d44;border-radius:6px;box-shadow:0 8px 24px rgba(0,0,0,.5);";
    box.style.top = nextTop + "px";
    nextTop = nextTop >= 200 ? 80 : nextTop + 30;

    const bar = document.createElement("div");
    bar.className = "plugin-screen-bar";
    bar.style.cssText = "display:flex;align-items:center;gap:8px;padding:4px 8px;color:#d9dadc;font-size:12px;";
    const title = document.createElement("span");
    title.className = "plugin-screen-title";
    title.style.flex = "1";
    title.textContent = String(shown.title || "");
    const closeButton = document.createElement("button");
    closeButton.className = "plugin-screen-close";
    closeButton.title = "Close";
    closeButton.textContent = "\u00d7";
    closeButton.addEventListener("click", () => close(channel, slot));
    bar.append(title, closeButton);

    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.style.cssText = "border:0;background:#fff;";
    frame.width = String(sizeOf(shown.width, 640, 4096));
    frame.height = String(sizeOf(shown.height, 420, 4096));
    frame.setAttribute("src", shown.url);

    box.append(bar, frame);
    document.body.appendChild(box);
    screens.set(key, { channel, slot, frame, box, title });
  }

  window.addEventListener("message", (event) => {
    for (const screen of screens.values()) {
      if (event.source !== screen.frame.contentWindow) continue;
      const bytes = bytesOf(event.data);
      if (bytes && bytes.length > 0)
        Hub.send("screenMessage", { channel: screen.channel, slot: screen.slot, data: toBase64(bytes) });
      return;
    }
  });

  Hub.on("pluginScreen", open);

  Hub.on("screenMessages", (batch) => {
    if (!batch || !Array.isArray(batch.messages)) return;
    const screen = screens.get(keyOf(Number(batch.channel), Number(batch.slot)));
    if (!screen || !screen.frame.contentWindow) return;
    for (const text of batch.messages) {
      const bytes = fromBase64(String(text));
      // The frame's origin is opaque: "*" is the only address it has.
      if (bytes) screen.frame.contentWindow.postMessage(bytes.buffer, "*");
    }
  });
})();
