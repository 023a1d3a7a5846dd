// The page's side of the bridge: the toolkit's backend object over the
// program's loopback socket, and Hub, through which every script of the page
// sends and receives events.
(function () {
  "use strict";

  // window.__JUCE__.backend over the socket. The socket lives beside the page's
  // own files, under the same secret first path segment.
  function makeBackend() {
    const listeners = new Map();
    const pendingCalls = new Map();
    const queue = [];
    let nextCall = 1;
    let socket = null;

    const segments = location.pathname.split("/");
    const token = segments.length > 1 ? segments[1] : "";
    const address = "ws://" + location.host + "/" + token + "/socket";

    function deliver(id, payload) {
      const set = listeners.get(id);
      if (!set) return;
      for (const fn of Array.from(set)) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    }

    function sendFrame(frame) {
      const text = JSON.stringify(frame);
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
      else queue.push(text);
    }

    try {
      socket = new WebSocket(address);
    } catch (e) {
      return null;
    }

    socket.addEventListener("open", () => {
      while (queue.length) socket.send(queue.shift());
      deliver("uiReady", {});
    });
    socket.addEventListener("message", (message) => {
      let frame;
      try { frame = JSON.parse(message.data); } catch (e) { return; }
      if (frame && typeof frame.reply === "number") {
        const done = pendingCalls.get(frame.reply);
        pendingCalls.delete(frame.reply);
        if (done) done(frame.result);
        return;
      }
      if (frame && typeof frame.id === "string") deliver(frame.id, frame.payload);
    });

    return {
      emitEvent(id, payload) { sendFrame({ id: String(id), payload: payload === undefined ? {} : payload }); },
      addEventListener(id, fn) {
        if (!listeners.has(id)) listeners.set(id, new Set());
        listeners.get(id).add(fn);
        return [id, fn];
      },
      removeEventListener(token) {
        const set = listeners.get(token[0]);
        if (set) set.delete(token[1]);
      },
      emitByBackend(id, json) { deliver(id, typeof json === "string" ? JSON.parse(json) : json); },
      callNative(name, args) {
        const call = nextCall++;
        return new Promise((resolve) => {
          pendingCalls.set(call, resolve);
          sendFrame({ call: call, name: String(name), args: args === undefined ? [] : args });
        });
      },
    };
  }

  if (!window.__JUCE__) window.__JUCE__ = {};
  if (!window.__JUCE__.backend && typeof WebSocket !== "undefined" && location.protocol === "http:") {
    const backend = makeBackend();
    if (backend) window.__JUCE__.backend = backend;
  }

  // The native event ids the page listens to from the start; the scripts that
  // use the others subscribe when they load.
  const startEvents = [
    "settings", "song", "tracks", "status", "library", "board", "aiState", "aiRun", "aiPageCall",
  ];

  const handlers = new Map();
  let shownSent = false;

  const Hub = {
    commands: {},

    send(eventId, payload = {}) {
      const backend = window.__JUCE__ && window.__JUCE__.backend;
      if (!backend) return;
      backend.emitEvent(eventId, payload);
    },

    on(eventId, handler) {
      if (!handlers.has(eventId)) handlers.set(eventId, []);
      handlers.get(eventId).push(handler);
    },

    emit(eventId, data) {
      const list = handlers.get(eventId);
      if (!list) return;
      for (const handler of list.slice()) {
        try {
          handler(data);
        } catch (e) {
          console.error(`Hub: a "${eventId}" listener failed`, e);
        }
      }
    },

    subscribe(eventId) {
      const backend = window.__JUCE__ && window.__JUCE__.backend;
      if (backend) backend.addEventListener(eventId, (data) => Hub.emit(eventId, data));
    },

    start() {
      for (const id of startEvents) Hub.subscribe(id);
      Hub.on("settings", () => {
        if (shownSent) return;
        shownSent = true;
        requestAnimationFrame(() => requestAnimationFrame(() => Hub.send("uiShown")));
      });
      Hub.on("aiRun", (request) => {
        if (!request) return;
        const command = request.command && Hub.commands[request.command];
        if (typeof command === "function") command();
        else if (request.event) Hub.send(request.event, request.payload || {});
      });
      Hub.emit("ready", {});
      Hub.send("uiReady");
    },
  };

  window.Hub = Hub;
})();
