// The transport bar's song position in bars, beats and sixteenths, counted
// across the song channel's time signature changes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { PageHost, idleStatus } from "./page-host.mjs";

let host;
before(async () => { host = await PageHost.start(); });
after(async () => { await host.stop(); });

function songChannel(signatures) {
  return { map: { tempos: [[0, 120, false], [8, 90, false]], signatures, keys: [[0, 0, 0]] }, mainAutomation: [], scales: ["Major"] };
}

// Plays a status at the position and answers the position shown; each status
// carries its own clock time so that the page is known to have taken it.
let statuses = 0;
async function positionAt(page, ppq, status = {}) {
  const marker = ++statuses;
  host.emit("status", idleStatus(Object.assign({ ppq, seconds: marker }, status)));
  await page.waitForFunction((m) => Hub.state.status.transport.seconds === m, marker);
  return page.textContent("#transport-position");
}

test("bars count across the song's signature changes", async () => {
  const page = await host.open();

  // Before the song channel comes, the status's own signature counts.
  assert.equal(await positionAt(page, 13, { numerator: 3, denominator: 4 }), "5.2.1");

  // 4/4 for bars 1-2, 3/4 for bars 3-4, 6/8 from bar 5 on.
  host.emit("songChannel", songChannel([[0, 4, 4], [2, 3, 4], [4, 6, 8]]));
  await page.waitForFunction(() => document.getElementById("transport-position").textContent === "4.3.1");
  const cases = [
    [0, "1.1.1"],
    [7.5, "2.4.3"],
    [7.9999999999, "3.1.1"],
    [8, "3.1.1"],
    [13, "4.3.1"],
    [14, "5.1.1"],
    [20.75, "7.2.2"],
    [-3, "1.1.1"],
  ];
  for (const [ppq, text] of cases) {
    assert.equal(await positionAt(page, ppq, { numerator: 6, denominator: 8 }), text, `at ${ppq}`);
  }

  // Entries that can't be read are left out; a later change of the same bar wins.
  host.emit("songChannel", songChannel([[1, 2, 4], ["x", 3, 4], [1, 5, 4], [0, 7, 8], [3, 0, 4], null]));
  await page.waitForFunction(() => document.getElementById("transport-position").textContent !== "7.2.2");
  const garbled = [
    [0, "1.1.1"],
    [3.25, "1.7.2"],   // the first bar is 7/8, 3.5 quarters long; 5/4 from the second
    [3.5, "2.1.1"],
    [8, "2.5.3"],
    [8.5, "3.1.1"],
  ];
  for (const [ppq, text] of garbled) {
    assert.equal(await positionAt(page, ppq), text, `at ${ppq}`);
  }

  // A map with no signatures leaves the status's signature in charge again.
  host.emit("songChannel", songChannel([]));
  assert.equal(await positionAt(page, 6, { numerator: 3, denominator: 4 }), "3.1.1");
  assert.deepEqual(page.errors, []);
  await page.close();
});
