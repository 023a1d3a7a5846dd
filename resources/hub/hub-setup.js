// The song's set-up: its inputs and outputs on the audio device's channels,
// the output that previews play through and the bit depth of recordings.
(function () {
  "use strict";
  const { el } = Hub;
  let open = null;

  function clone(v) { return JSON.parse(JSON.stringify(v === undefined ? null : v)); }

  function channelSelect(names, value, label) {
    const select = el("select", { "aria-label": label },
      el("option", { value: "-1", text: "None" }),
      (names || []).map((name, i) => el("option", { value: String(i), text: String(name) })));
    const v = Number(value);
    select.value = Number.isInteger(v) && v >= 0 && v < (names || []).length ? String(v) : "-1";
    return select;
  }

  function openSetup() {
    if (open) return;
    const t = Hub.state.tracks || {};
    const setup = {
      inputs: Array.isArray(t.inputs) ? clone(t.inputs) : [],
      outputs: Array.isArray(t.outputs) ? clone(t.outputs) : [],
      audition: Number.isFinite(Number(t.audition)) ? Number(t.audition) : -1,
      recordBits: [16, 24, 32].includes(Number(t.recordBits)) ? Number(t.recordBits) : 24,
    };
    const inputNames = Array.isArray(t.inputChannels) ? t.inputChannels : [];
    const outputNames = Array.isArray(t.outputChannels) ? t.outputChannels : [];
    const body = el("div", { class: "setup-body" });

    const redraw = () => {
      const inputs = el("div", { class: "setup-inputs" }, el("h3", { text: "Inputs" }),
        setup.inputs.map((input, i) => {
          const name = el("input", { type: "text", value: String(input.name || ""), "aria-label": "Input name" });
          name.addEventListener("change", () => { input.name = name.value; });
          const left = channelSelect(inputNames, input.left, "Left");
          left.addEventListener("change", () => { input.left = Number(left.value); });
          const right = channelSelect(inputNames, input.right, "Right");
          right.addEventListener("change", () => { input.right = Number(right.value); });
          const remove = el("button", { class: "remove", text: "×", "aria-label": "Remove the input" });
          remove.addEventListener("click", () => { setup.inputs.splice(i, 1); redraw(); });
          return el("div", { class: "setup-row input", dataset: { index: String(i) } }, name, left, right, remove);
        }));
      const addInput = el("button", { class: "add-input", text: "+ Input" });
      addInput.addEventListener("click", () => {
        setup.inputs.push({ name: "Input " + (setup.inputs.length + 1), left: -1, right: -1, also: false });
        redraw();
      });
      inputs.append(addInput);

      const outputs = el("div", { class: "setup-outputs" }, el("h3", { text: "Outputs" }),
        setup.outputs.map((output, i) => {
          const name = el("input", { type: "text", value: String(output.name || ""), "aria-label": "Output name" });
          name.addEventListener("change", () => { output.name = name.value; });
          const left = channelSelect(outputNames, output.left, "Left");
          left.addEventListener("change", () => { output.left = Number(left.value); });
          const right = channelSelect(outputNames, output.right, "Right");
          right.addEventListener("change", () => { output.right = Number(right.value); });
          const mainMix = el("input", { type: "checkbox", checked: !!output.mainMix });
          mainMix.addEventListener("change", () => { output.mainMix = mainMix.checked; });
          const remove = el("button", { class: "remove", text: "×", "aria-label": "Remove the output" });
          remove.addEventListener("click", () => { setup.outputs.splice(i, 1); redraw(); });
          return el("div", { class: "setup-row output", dataset: { index: String(i) } }, name, left, right,
            el("label", {}, mainMix, "Main mix"), remove);
        }));
      const addOutput = el("button", { class: "add-output", text: "+ Output" });
      addOutput.addEventListener("click", () => {
        const id = setup.outputs.reduce((m, o) => Math.max(m, Number(o.id) || 0), 0) + 1;
        setup.outputs.push({ id, name: "Output " + id, left: -1, right: -1, mainMix: false, volume: 0, mute: false });
        redraw();
      });
      outputs.append(addOutput);

      const audition = el("select", { name: "audition", "aria-label": "Previews play through" },
        el("option", { value: "-1", text: "Main" }),
        setup.outputs.map((o) => el("option", { value: String(o.id), text: String(o.name || "") })));
      audition.value = setup.outputs.some((o) => Number(o.id) === setup.audition) ? String(setup.audition) : "-1";
      audition.addEventListener("change", () => { setup.audition = Number(audition.value); });
      const bits = el("select", { name: "recordBits", "aria-label": "Recording bit depth" },
        [16, 24, 32].map((b) => el("option", { value: String(b), text: b + " bit" })));
      bits.value = String(setup.recordBits);
      bits.addEventListener("change", () => { setup.recordBits = Number(bits.value); });

      body.replaceChildren(inputs, outputs,
        el("label", { class: "field" }, el("span", { text: "Previews play through" }), audition),
        el("label", { class: "field" }, el("span", { text: "Recordings" }), bits));
    };
    redraw();

    open = Hub.dialog({
      name: "song-setup",
      title: "Song Set-up",
      content: [body],
      buttons: [
        { label: "Cancel", action: "cancel" },
        { label: "Use for New Songs", action: "default", run: () => { Hub.send("songSetupDefault", { inputs: clone(setup.inputs), outputs: clone(setup.outputs), audition: setup.audition }); return false; } },
        { label: "OK", action: "ok", primary: true, run: () => Hub.send("songSetup", clone(setup)) },
      ],
      onClose: () => { open = null; },
    });
  }

  Hub.command("songSetup", openSetup);
  Hub.songSetup = { open: openSetup };
})();
